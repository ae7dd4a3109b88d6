#pragma once
// The GPUs the speech engine can run a model on, as the model recommendation asks for them. The
// program's list comes from the engine's own backend registry (transcription/gpu_devices.h);
// FakeGpuDevices serves the tests. A platform bundle without one has no GPU to offer.

#include <string>
#include <vector>

namespace tavrin::platform {

struct GpuDevice {
  std::string name;         // the backend's device name ("Vulkan0")
  std::string description;  // the driver's name of the device
  bool integrated = false;  // an integrated GPU rather than a discrete one
  bool operator==(const GpuDevice&) const = default;
};

class GpuDevices {
 public:
  virtual ~GpuDevices() = default;
  // The usable devices, best first; empty when there is none. Never fails.
  virtual std::vector<GpuDevice> list() = 0;
};

}  // namespace tavrin::platform
