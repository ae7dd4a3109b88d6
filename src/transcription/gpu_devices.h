#pragma once
// The program's GPU list: the devices of ggml's backend registry that whisper.cpp would load a
// model on.

#include <mutex>
#include <optional>
#include <vector>

#include "platform/gpu_devices.h"

namespace tavrin {

// The discrete and integrated GPUs of the registry, in its order (whisper.cpp takes the first).
// Software renderers are not among them: the Vulkan backend leaves CPU-type devices out. Setting
// the registry up (the Vulkan instance and its device list: 0.5-0.9 s with only Mesa's software
// renderer installed) loads the Vulkan loader and every installed driver, which would then stay
// mapped in this process for good although no model may ever be loaded in it. So the first call
// reads the list in a short-lived child process (in this process when the child fails or does
// not answer within 3 s), and the list is kept: callers ask before they take the runtime lock,
// later calls only read it. Thread-safe.
class GgmlGpuDevices final : public platform::GpuDevices {
 public:
  std::vector<platform::GpuDevice> list() override;

 private:
  std::mutex mutex_;
  std::optional<std::vector<platform::GpuDevice>> devices_;
};

}  // namespace tavrin
