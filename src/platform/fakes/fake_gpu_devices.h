#pragma once
// A GPU list of the test's choosing, counting how often it was asked.

#include <atomic>
#include <mutex>

#include "platform/gpu_devices.h"

namespace tavrin::platform {

class FakeGpuDevices final : public GpuDevices {
 public:
  explicit FakeGpuDevices(std::vector<GpuDevice> devices = {}) : devices_(std::move(devices)) {}
  std::vector<GpuDevice> list() override;
  void set(std::vector<GpuDevice> devices);
  int asked() const { return asked_; }

 private:
  std::mutex mutex_;
  std::vector<GpuDevice> devices_;
  std::atomic<int> asked_{0};
};

}  // namespace tavrin::platform
