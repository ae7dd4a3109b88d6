// A model download over HTTPS: streaming, progress events, size and SHA-256 checks, the rename.
#include "transcription/model_download.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include "base/error.h"

namespace tavrin {

namespace {

std::once_flag g_curl_init;

// One download of a profile at a time: a second request for the same profile waits for the
// first and then finds its model installed (or downloads again after a failure).
std::mutex g_profile_downloads[3];

std::string errno_text(int err) { return os_error_text(std::error_code(err, std::generic_category())); }

void remove_ignoring(const std::filesystem::path& path) { (void)::unlink(path.c_str()); }

std::string to_hex(const unsigned char* bytes, unsigned length) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned i = 0; i < length; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0xF];
  }
  return out;
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != prefix[i]) return false;
  }
  return true;
}

std::optional<uint64_t> parse_length(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' || value.back() == '\t'))
    value.remove_suffix(1);
  if (value.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    if (n > (UINT64_MAX - 9) / 10) return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

struct Sha256 {
  Sha256() : ctx(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr); }
  ~Sha256() { EVP_MD_CTX_free(ctx); }
  void update(const char* data, size_t n) { EVP_DigestUpdate(ctx, data, n); }
  std::string finish() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestFinal_ex(ctx, out, &length);
    return to_hex(out, length);
  }
  EVP_MD_CTX* ctx;
};

// The state of one transfer, shared with the client's callbacks.
struct Transfer {
  Transfer(const DownloadProgressSink& sink, WhisperModelProfile p, const ModelSource& s, std::filesystem::path temp)
      : progress(sink), profile(p), source(s), temp_path(std::move(temp)) {}
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  const DownloadProgressSink& progress;
  WhisperModelProfile profile;
  const ModelSource& source;
  std::filesystem::path temp_path;
  CURL* curl = nullptr;

  // Per response head while redirects are followed.
  bool location_seen = false;
  std::optional<uint64_t> head_length;

  bool head_reached = false;
  std::optional<uint64_t> announced;
  uint64_t received = 0;
  Sha256 digest;
  int fd = -1;
  std::optional<std::string> failure;  // set by a callback that stopped the transfer

  ~Transfer() {
    if (fd >= 0) ::close(fd);
  }

  void emit(const char* status, uint64_t downloaded, std::optional<uint64_t> total,
            std::optional<std::string> error = std::nullopt) {
    emit_download_progress(progress, profile, downloaded, total, status, std::move(error));
  }

  // The final response head has arrived: status, announced length, temporary file.
  bool on_head(long code) {
    head_reached = true;
    if (code < 200 || code > 299) {
      failure = "Model download failed with HTTP " + http_status_text(code);
      emit("error", 0, std::nullopt, failure);
      return false;
    }
    announced = head_length;
    if (announced && *announced != source.expected_size) {
      failure = fmt::format("Model download size mismatch: expected {} bytes, server announced {} bytes",
                            source.expected_size, *announced);
      emit("error", 0, announced, failure);
      return false;
    }
    fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      failure = "Unable to create model file: " + errno_text(errno);
      return false;
    }
    return true;
  }

  bool on_header_line(std::string_view line) {
    if (starts_with_nocase(line, "http/")) {
      location_seen = false;
      head_length.reset();
    } else if (starts_with_nocase(line, "location:")) {
      location_seen = true;
    } else if (starts_with_nocase(line, "content-length:")) {
      head_length = parse_length(line.substr(15));
    } else if (line == "\r\n" || line == "\n") {
      long code = 0;
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
      if (code >= 100 && code < 200) return true;          // an interim response
      if (code >= 300 && code < 400 && location_seen) return true;  // followed by the client
      return on_head(code);
    }
    return true;
  }

  bool on_chunk(const char* data, size_t length) {
    if (!head_reached) {
      long code = 0;
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
      if (!on_head(code)) return false;
    }
    received += length;
    if (received > source.expected_size) {
      remove_ignoring(temp_path);
      failure = fmt::format("Model download exceeded expected size: expected {} bytes", source.expected_size);
      emit("error", received, source.expected_size, failure);
      return false;
    }
    digest.update(data, length);
    size_t written = 0;
    while (written < length) {
      ssize_t n = ::write(fd, data + written, length - written);
      if (n < 0) {
        if (errno == EINTR) continue;
        failure = "Unable to write model file: " + errno_text(errno);
        return false;
      }
      written += static_cast<size_t>(n);
    }
    emit("downloading", received, source.expected_size);
    return true;
  }
};

size_t header_callback(char* buffer, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t length = size * count;
  return t->on_header_line(std::string_view(buffer, length)) ? length : 0;
}

size_t write_callback(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t length = size * count;
  return t->on_chunk(data, length) ? length : 0;
}

// Makes a rename in the folder durable. A file system that cannot sync folders does not fail it.
std::optional<std::string> sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return "Unable to install downloaded model: " + errno_text(errno);
  const bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
  const int err = errno;
  ::close(fd);
  if (!synced) return "Unable to install downloaded model: " + errno_text(err);
  return std::nullopt;
}

// Installs the verified temporary file under the final name unless an entry of that name exists.
// A link to nothing does not count (it would not count as an installed model either): it is
// replaced.
std::optional<std::string> install(const std::filesystem::path& temp_path, const std::filesystem::path& final_path) {
  if (path_has_metadata(final_path)) {
    remove_ignoring(temp_path);
    return std::nullopt;
  }
  if (::renameat2(AT_FDCWD, temp_path.c_str(), AT_FDCWD, final_path.c_str(), RENAME_NOREPLACE) == 0)
    return sync_folder(final_path.parent_path());
  int err = errno;
  if (err == EEXIST && path_has_metadata(final_path)) {  // it appeared since the test above: keep it
    remove_ignoring(temp_path);
    return std::nullopt;
  }
  if (err == EEXIST || err == EINVAL || err == ENOSYS) {  // a link to nothing, or no no-replace form
    if (::rename(temp_path.c_str(), final_path.c_str()) == 0) return sync_folder(final_path.parent_path());
    err = errno;
  }
  return "Unable to install downloaded model: " + errno_text(err);
}

struct FetchResult {
  std::optional<std::string> error;
  uint64_t received = 0;
  std::optional<uint64_t> announced;
};

// The HTTP client's process-wide set-up, done by the first download.
void initialise_http_client_once() {
  std::call_once(g_curl_init, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // The client runs without signals (it is used from worker threads), so a peer that closes
    // the connection while TLS writes must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
  });
}

// The request: the source's address with redirects followed, the callbacks on the transfer,
// the settings' time limits and certificate authorities.
void set_transfer_options(CURL* c, Transfer& t, const ModelSource& source, const DownloadSettings& settings,
                          char* errbuf) {
  curl_easy_setopt(c, CURLOPT_URL, source.url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, header_callback);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_callback);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, settings.connect_timeout_secs);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, settings.low_speed_limit_bytes);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, settings.low_speed_time_secs);
  if (settings.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, settings.ca_file->c_str());
}

// After the whole body was received: the file flushed to the disk, its size and digest checked,
// then renamed into place. The failure's text, if any.
std::optional<std::string> verify_and_install(Transfer& t, const DownloadProgressSink& progress,
                                              const std::filesystem::path& temp_path,
                                              const std::filesystem::path& final_path) {
  // The file reaches the disk before it can be renamed into place: a power loss after "complete"
  // must not leave an empty model under the final name.
  int fd = t.fd;
  t.fd = -1;
  const bool synced = ::fsync(fd) == 0;
  const int sync_error = errno;
  if (::close(fd) != 0 || !synced) return "Unable to flush model file: " + errno_text(synced ? errno : sync_error);
  const ModelSource& source = t.source;
  const std::string digest = t.digest.finish();
  if (t.received != source.expected_size || digest != source.expected_sha256) {
    remove_ignoring(temp_path);
    std::string error = t.received != source.expected_size
                            ? fmt::format("Model download size mismatch: expected {} bytes, got {} bytes",
                                          source.expected_size, t.received)
                            : std::string("Model checksum mismatch after download");
    emit_download_progress(progress, t.profile, t.received, source.expected_size, "error", error);
    return error;
  }
  return install(temp_path, final_path);
}

// Steps from the client to the verified, installed file (the "starting" event is already out).
FetchResult fetch(const DownloadProgressSink& progress, WhisperModelProfile profile, const ModelSource& source,
                  const DownloadSettings& settings, const std::filesystem::path& temp_path,
                  const std::filesystem::path& final_path) {
  FetchResult out;
  initialise_http_client_once();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    out.error = "Unable to start model download: failed to initialise the HTTP client";
    emit_download_progress(progress, profile, 0, std::nullopt, "error", out.error);
    return out;
  }

  Transfer t(progress, profile, source, temp_path);
  t.curl = curl.get();
  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  set_transfer_options(c, t, source, settings, errbuf);

  CURLcode rc = curl_easy_perform(c);
  out.received = t.received;
  if (t.failure) {
    out.error = t.failure;
    return out;
  }
  if (rc != CURLE_OK) {
    std::string reason = errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    if (!t.head_reached) {
      out.error = "Unable to start model download: " + reason;
      emit_download_progress(progress, profile, 0, std::nullopt, "error", out.error);
    } else {
      out.error = "Unable to read model download: " + reason;
    }
    return out;
  }
  if (!t.head_reached) {  // a response without a body the head callback did not conclude
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    if (!t.on_head(code)) {
      out.error = t.failure;
      return out;
    }
  }

  if (auto err = verify_and_install(t, progress, temp_path, final_path)) {
    out.error = err;
    return out;
  }
  out.announced = t.announced;
  return out;
}

}  // namespace

DownloadSettings DownloadSettings::builtin() {
  DownloadSettings s;
  for (auto profile : kAllProfiles) {
    const auto& info = model_profile_info(profile);
    s.sources[static_cast<int>(profile)] =
        ModelSource{std::string(info.download_url), info.expected_size, std::string(info.expected_sha256)};
  }
  return s;
}

Result<DownloadSettings> download_settings_from_json(std::string_view text) {
  DownloadSettings s = DownloadSettings::builtin();
  const Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return AppError::other("Model sources: not a JSON object");
  try {
    if (auto ca = doc.find("caFile"); ca != doc.end()) {
      std::string path;
      read_json_value(*ca, path);
      s.ca_file = std::move(path);
    }
    if (auto sources = doc.find("sources"); sources != doc.end()) {
      if (!sources->is_object()) return AppError::other("Model sources: \"sources\" is not an object");
      for (const auto& [name, entry] : sources->items()) {
        auto profile = parse_whisper_model_profile(name);
        if (!profile) return AppError::other("Model sources: unknown profile " + name);
        ModelSource source;
        RecordReader r(entry, "ModelSource", 3);
        r.field("url", source.url, true);
        r.field("expectedSize", source.expected_size, true);
        r.field("expectedSha256", source.expected_sha256, true);
        r.finish();
        if (!source.url.starts_with("https://"))
          return AppError::other("Model sources: " + name + " is not served over https");
        const bool hex = source.expected_sha256.size() == 64 &&
                         std::all_of(source.expected_sha256.begin(), source.expected_sha256.end(),
                                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
        if (!hex) return AppError::other("Model sources: " + name + " has no lower-case SHA-256 digest");
        s.sources[static_cast<int>(*profile)] = std::move(source);
      }
    }
  } catch (const JsonReadError& e) {
    return AppError::other(std::string("Model sources: ") + e.what());
  }
  return s;
}

std::string to_json_text(const ModelDownloadProgress& p) {
  std::string out = "{\"profile\":" + to_json_text(Json(p.profile));
  out += ",\"downloadedBytes\":" + std::to_string(p.downloaded_bytes);
  out += ",\"totalBytes\":" + (p.total_bytes ? std::to_string(*p.total_bytes) : std::string("null"));
  out += ",\"percent\":" + (p.percent ? shortest_number_text(*p.percent) : std::string("null"));
  out += ",\"status\":" + to_json_text(Json(p.status));
  out += ",\"errorMessage\":" + (p.error_message ? to_json_text(Json(*p.error_message)) : std::string("null"));
  out += "}";
  return out;
}

void emit_download_progress(const DownloadProgressSink& sink, WhisperModelProfile profile, uint64_t downloaded,
                            std::optional<uint64_t> total, const char* status,
                            std::optional<std::string> error_message) {
  ModelDownloadProgress p;
  p.profile = to_text(profile);
  p.downloaded_bytes = downloaded;
  p.total_bytes = total;
  if (total && *total != 0)
    p.percent = std::min(static_cast<double>(downloaded) / static_cast<double>(*total) * 100.0, 100.0);
  p.status = status;
  p.error_message = std::move(error_message);
  sink(p);
}

DownloadOutcome download_whisper_model(const DownloadContext& context, const std::string& profile_text,
                                       const DownloadSettings& settings) {
  DownloadOutcome outcome;
  auto parsed = parse_whisper_model_profile(profile_text);
  if (!parsed) {
    outcome.error = "Unknown Whisper model profile: " + profile_text;
    return outcome;
  }
  const WhisperModelProfile profile = *parsed;

  const WhisperModelProfile active = context.active_profile;
  const ModelDirs& dirs = context.model_dirs;
  const std::filesystem::path& models_dir = dirs.downloaded;

  std::lock_guard one_at_a_time(g_profile_downloads[static_cast<int>(profile)]);
  if (is_model_installed(dirs, profile)) {
    outcome.options = build_model_options(active, dirs, context.gpus);
    return outcome;
  }

  const ModelSource& source = settings.sources[static_cast<int>(profile)];
  const std::string file_name(model_file_name(profile));
  const auto final_path = models_dir / file_name;
  const auto temp_path = models_dir / (file_name + ".download");

  // The transfer and every file operation run on the blocking pool.
  FetchResult fetched;
  auto job = context.spawn_blocking([&] {
    std::error_code ec;
    std::filesystem::create_directories(models_dir, ec);
    if (ec) {
      fetched.error = "Unable to create model directory: " + os_error_text(ec);
      return;
    }
    remove_ignoring(temp_path);
    emit_download_progress(context.progress, profile, 0, std::nullopt, "starting", std::nullopt);
    fetched = fetch(context.progress, profile, source, settings, temp_path, final_path);
  });
  try {
    job.get();
  } catch (const std::exception& e) {
    fetched.error = std::string("Unable to read model download: ") + e.what();
  }
  if (fetched.error) {
    outcome.error = *fetched.error;
    return outcome;
  }
  emit_download_progress(context.progress, profile, fetched.received, fetched.announced, "complete", std::nullopt);
  outcome.options = build_model_options(active, dirs, context.gpus);
  return outcome;
}

std::string http_status_text(long code) {
  static const std::pair<long, const char*> kReasons[] = {
      {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
      {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non-Authoritative Information"},
      {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
      {208, "Already Reported"}, {226, "IM Used"}, {300, "Multiple Choices"}, {301, "Moved Permanently"},
      {302, "Found"}, {303, "See Other"}, {304, "Not Modified"}, {305, "Use Proxy"},
      {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"},
      {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"},
      {406, "Not Acceptable"}, {407, "Proxy Authentication Required"}, {408, "Request Timeout"},
      {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"},
      {413, "Payload Too Large"}, {414, "URI Too Long"}, {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"}, {417, "Expectation Failed"}, {418, "I'm a teapot"},
      {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"}, {424, "Failed Dependency"},
      {426, "Upgrade Required"}, {428, "Precondition Required"}, {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
      {510, "Not Extended"}, {511, "Network Authentication Required"},
  };
  for (const auto& [c, reason] : kReasons)
    if (c == code) return fmt::format("{} {}", code, reason);
  return fmt::format("{} <unknown status code>", code);
}

}  // namespace tavrin
