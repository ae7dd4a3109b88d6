// The tests' GPU list.
#include "platform/fakes/fake_gpu_devices.h"

namespace tavrin::platform {

std::vector<GpuDevice> FakeGpuDevices::list() {
  ++asked_;
  std::lock_guard lock(mutex_);
  return devices_;
}

void FakeGpuDevices::set(std::vector<GpuDevice> devices) {
  std::lock_guard lock(mutex_);
  devices_ = std::move(devices);
}

}  // namespace tavrin::platform
