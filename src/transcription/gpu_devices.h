#pragma once
// The program's GPU list: the devices of ggml's backend registry that whisper.cpp would load a
// model on.

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/gpu_devices.h"

namespace tavrin {

// The GPU list program that sits beside the running executable ("tavrin-gpu-list"); empty when
// the executable's own path cannot be read.
std::filesystem::path default_gpu_list_program();

// The GPU list program's whole work: writes the registry's list to standard output for the
// process that started it, and returns the exit code.
int print_gpu_devices();

// The discrete and integrated GPUs of the registry, in its order (whisper.cpp takes the first).
// Software renderers are not among them: the Vulkan backend leaves CPU-type devices out. Setting
// the registry up (the Vulkan instance and its device list: 0.5-0.9 s with only Mesa's software
// renderer installed) loads the Vulkan loader and every installed driver, which would then stay
// mapped in this process for good although no model may ever be loaded in it. So the first call
// runs the GPU list program, a process of its own, and reads its answer from a pipe; when the
// program cannot be started, fails, or does not answer within `limit` (it is killed then), the
// list is read in this process. The list is kept: callers ask before they take the runtime lock,
// later calls only read it. Thread-safe.
class GgmlGpuDevices final : public platform::GpuDevices {
 public:
  explicit GgmlGpuDevices(std::filesystem::path program = default_gpu_list_program(),
                          std::chrono::milliseconds limit = std::chrono::seconds(3));
  std::vector<platform::GpuDevice> list() override;

 private:
  const std::filesystem::path program_;
  const std::chrono::milliseconds limit_;
  std::mutex mutex_;
  std::optional<std::vector<platform::GpuDevice>> devices_;
};

}  // namespace tavrin
