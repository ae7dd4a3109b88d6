// Fuzz target: the audio-file decoder on arbitrary file contents. It must answer with samples or
// an error, within the import limit, and never crash, hang or read out of bounds.

#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "audio/decode.h"
#include "base/logging.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    tavrin::set_log_sink(nullptr);
    return true;
  }();
  (void)quiet;
  const int fd = ::memfd_create("tavrin-fuzz-audio", MFD_CLOEXEC);
  if (fd < 0) return 0;
  size_t written = 0;
  while (written < size) {
    const ssize_t n = ::write(fd, data + written, size - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  auto samples = tavrin::decode_audio_file("/proc/self/fd/" + std::to_string(fd));
  if (samples.ok()) {
    FUZZ_CHECK(samples->size() <= tavrin::kImportLimitSeconds * 16000);
  } else {
    FUZZ_CHECK(!samples.error().display().empty());
  }
  ::close(fd);
  return 0;
}
