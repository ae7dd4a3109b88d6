#pragma once
// The program's GPU list: the devices of ggml's backend registry that whisper.cpp would load a
// model on.

#include "platform/gpu_devices.h"

namespace tavrin {

// The discrete and integrated GPUs of the registry, in its order (whisper.cpp takes the first).
// Software renderers are not among them: the Vulkan backend leaves CPU-type devices out. The
// first call in a process sets the registry up (the Vulkan instance and its device list, once;
// measured at 0.5-0.9 s with only Mesa's software renderer installed), so callers ask before
// they take the runtime lock; later calls only read it. Thread-safe.
class GgmlGpuDevices final : public platform::GpuDevices {
 public:
  std::vector<platform::GpuDevice> list() override;
};

}  // namespace tavrin
