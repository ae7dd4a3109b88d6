// The capture layer's shared texts.
#include "platform/audio_host.h"

#include <fmt/format.h>

namespace tavrin::platform {

const char* sample_format_name(SampleFormat format) {
  static constexpr const char* kNames[] = {"I8", "I16", "I32", "I64", "U8", "U16", "U32", "U64", "F32", "F64"};
  return kNames[static_cast<int>(format)];
}

std::string backend_error_text(std::string_view description) {
  return fmt::format("A backend-specific error has occurred: {}", description);
}

}  // namespace tavrin::platform
