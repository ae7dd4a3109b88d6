#include "platform/audio_host.h"

#include <fmt/format.h>

#include <mutex>

#include "platform/pulse_capture.h"

namespace tavrin::platform {

const char* sample_format_name(SampleFormat format) {
  static constexpr const char* kNames[] = {"I8", "I16", "I32", "I64", "U8", "U16", "U32", "U64", "F32", "F64"};
  return kNames[static_cast<int>(format)];
}

std::string backend_error_text(std::string_view description) {
  return fmt::format("A backend-specific error has occurred: {}", description);
}

namespace {
std::mutex g_host_mutex;
std::shared_ptr<AudioHost> g_host;
}  // namespace

std::shared_ptr<AudioHost> audio_host() {
  std::lock_guard lock(g_host_mutex);
  if (!g_host) g_host = std::make_shared<PulseAudioHost>();
  return g_host;
}

void set_audio_host(std::shared_ptr<AudioHost> host) {
  std::lock_guard lock(g_host_mutex);
  g_host = std::move(host);
}

}  // namespace tavrin::platform
