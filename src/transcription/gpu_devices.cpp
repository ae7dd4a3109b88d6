// The GPU devices of ggml's backend registry.
#include "transcription/gpu_devices.h"

#include <ggml-backend.h>

namespace tavrin {

std::vector<platform::GpuDevice> GgmlGpuDevices::list() {
  std::vector<platform::GpuDevice> out;
  const size_t count = ggml_backend_dev_count();
  for (size_t i = 0; i < count; ++i) {
    ggml_backend_dev_t device = ggml_backend_dev_get(i);
    const enum ggml_backend_dev_type type = ggml_backend_dev_type(device);
    if (type != GGML_BACKEND_DEVICE_TYPE_GPU && type != GGML_BACKEND_DEVICE_TYPE_IGPU) continue;
    const char* name = ggml_backend_dev_name(device);
    const char* description = ggml_backend_dev_description(device);
    out.push_back({name ? name : "", description ? description : "", type == GGML_BACKEND_DEVICE_TYPE_IGPU});
  }
  return out;
}

}  // namespace tavrin
