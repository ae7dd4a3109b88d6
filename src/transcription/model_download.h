#pragma once
// Fetching a profile's model file over HTTPS into the downloaded-models folder: streamed to a
// ".download" file beside its final place, checked for size and SHA-256, then renamed into place.

#include <array>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/json.h"
#include "platform/gpu_devices.h"
#include "records/records.h"
#include "transcription/model_catalog.h"

namespace tavrin {

struct ModelSource {
  std::string url;
  uint64_t expected_size = 0;
  std::string expected_sha256;  // 64 lower-case hexadecimal digits
};

struct DownloadSettings {
  std::array<ModelSource, 3> sources;  // by profile
  // Certificate authorities for TLS; the system's own when empty.
  std::optional<std::string> ca_file;
  // A connection that is not established in this time fails.
  long connect_timeout_secs = 30;
  // A transfer slower than low_speed_limit bytes/s for low_speed_time seconds is abandoned.
  long low_speed_limit_bytes = 1024;
  long low_speed_time_secs = 30;

  // The model table's URLs, sizes and digests with the system's certificate authorities.
  static DownloadSettings builtin();
};

// The built-in settings with the profiles a JSON text names served from elsewhere, for an
// installation that hosts its own copies (the end-to-end tests serve them from a loopback server):
//   {"caFile": "/etc/ca.pem",
//    "sources": {"small": {"url": "https://...", "expectedSize": 1234, "expectedSha256": "ab..."}}}
// Every member is optional; a source needs all three fields, an https address and a 64-digit digest.
Result<DownloadSettings> download_settings_from_json(std::string_view text);

struct ModelDownloadProgress {
  std::string profile;
  uint64_t downloaded_bytes = 0;
  std::optional<uint64_t> total_bytes;
  std::optional<double> percent;
  std::string status;
  std::optional<std::string> error_message;
};

// The event's JSON text, members in the order above; the percent in its shortest round-trip form.
std::string to_json_text(const ModelDownloadProgress& progress);

// The event that carries each progress record to the pages.
inline constexpr const char* kDownloadProgressEvent = "whisper-model-download-progress";

// Where a download reports its progress, one record at a time, in order.
using DownloadProgressSink = std::function<void(const ModelDownloadProgress&)>;

// Reports one progress record to the sink; the percent is worked out from the two counts.
void emit_download_progress(const DownloadProgressSink& sink, WhisperModelProfile profile, uint64_t downloaded,
                            std::optional<uint64_t> total, const char* status,
                            std::optional<std::string> error_message);

// What a download needs from the application: the active profile and the model folders as the
// settings stand when it starts, the GPU list for the options it answers with, where its
// progress goes, and how a piece of work is started on the blocking pool.
struct DownloadContext {
  WhisperModelProfile active_profile = WhisperModelProfile::Small;
  ModelDirs model_dirs;
  platform::GpuDevices* gpus = nullptr;
  DownloadProgressSink progress;
  std::function<std::future<void>(std::function<void()>)> spawn_blocking;
};

struct DownloadOutcome {
  std::optional<WhisperModelOptions> options;  // on success
  std::string error;                           // the failure text otherwise
  bool ok() const { return options.has_value(); }
};

// The whole download for one profile text: one at a time per profile, nothing to do when the
// model is installed, else the transfer and its checks on the blocking pool.
DownloadOutcome download_whisper_model(const DownloadContext& context, const std::string& profile_text,
                                       const DownloadSettings& settings);

// "404 Not Found", or "599 <unknown status code>".
std::string http_status_text(long code);

}  // namespace tavrin
