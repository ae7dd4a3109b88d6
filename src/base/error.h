#pragma once
// The one error type of the application, and the result type that carries it.

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

namespace tavrin {

enum class ErrorKind : uint8_t {
  AudioDevice,
  AudioStream,
  AudioDecode,
  NoAudio,
  WavEncode,
  WhisperContext,
  WhisperTranscription,
  Clipboard,
  SendInput,
  PasteUnavailable,
  Hotkey,
  SettingsIo,
  SettingsParse,
  ModelNotFound,
  ModelDownload,
  Database,
  TaskJoin,
  Registry,
  Other,
};

constexpr int kErrorKindCount = 19;

// The kind's name as the debug form prints it.
const char* error_kind_name(ErrorKind kind);

class AppError {
 public:
  // Any kind that carries a text (every kind except NoAudio and SendInput).
  AppError(ErrorKind kind, std::string text);

  static AppError no_audio() { return AppError(ErrorKind::NoAudio); }
  static AppError send_input(uint32_t code);

  static AppError audio_device(std::string t) { return {ErrorKind::AudioDevice, std::move(t)}; }
  static AppError audio_stream(std::string t) { return {ErrorKind::AudioStream, std::move(t)}; }
  static AppError audio_decode(std::string t) { return {ErrorKind::AudioDecode, std::move(t)}; }
  static AppError wav_encode(std::string t) { return {ErrorKind::WavEncode, std::move(t)}; }
  static AppError whisper_context(std::string t) { return {ErrorKind::WhisperContext, std::move(t)}; }
  static AppError whisper_transcription(std::string t) {
    return {ErrorKind::WhisperTranscription, std::move(t)};
  }
  static AppError clipboard(std::string t) { return {ErrorKind::Clipboard, std::move(t)}; }
  static AppError paste_unavailable(std::string t) { return {ErrorKind::PasteUnavailable, std::move(t)}; }
  static AppError hotkey(std::string t) { return {ErrorKind::Hotkey, std::move(t)}; }
  static AppError settings_io(std::string t) { return {ErrorKind::SettingsIo, std::move(t)}; }
  static AppError settings_parse(std::string t) { return {ErrorKind::SettingsParse, std::move(t)}; }
  static AppError model_not_found(std::string t) { return {ErrorKind::ModelNotFound, std::move(t)}; }
  static AppError model_download(std::string t) { return {ErrorKind::ModelDownload, std::move(t)}; }
  static AppError database(std::string t) { return {ErrorKind::Database, std::move(t)}; }
  static AppError task_join(std::string t) { return {ErrorKind::TaskJoin, std::move(t)}; }
  static AppError registry(std::string t) { return {ErrorKind::Registry, std::move(t)}; }
  static AppError other(std::string t) { return {ErrorKind::Other, std::move(t)}; }

  ErrorKind kind() const { return kind_; }
  // The carried text; empty for NoAudio and SendInput.
  const std::string& text() const { return text_; }
  // The X error code of SendInput; 0 for every other kind.
  uint32_t code() const { return code_; }

  // What commands answer and log lines print.
  std::string display() const;
  // Kind name with the payload in parentheses (text quoted and escaped).
  std::string debug() const;

  bool operator==(const AppError&) const = default;

 private:
  explicit AppError(ErrorKind kind) : kind_(kind) {}
  ErrorKind kind_;
  std::string text_;
  uint32_t code_ = 0;
};

inline std::string display_app_error(const AppError& e) { return e.display(); }

// A text in its quoted debug form: double quotes, backslash escapes for quotes,
// backslashes and control characters.
std::string debug_quote(std::string_view text);

// --- conversions of foreign failures -------------------------------------------------

// A failure reported by SQLite. `message` is sqlite3_errmsg's text when SQLite gave one
// (nullptr or empty otherwise, in which case "Error code {}: {}" with sqlite3_errstr is used).
AppError to_database_error(int extended_code, const char* message);
// A failure located in a statement's text.
AppError to_database_error_at(const char* message, std::string_view sql, int offset);
// A query that had to return one row found none.
AppError database_no_rows();

// A file-system error that carries a system code: "{message} (os error {code})".
AppError to_settings_io_error(const std::error_code& ec);
// A file-system problem without a system code: a short English description.
AppError to_settings_io_error(std::string description);
// The "{message} (os error {code})" text alone.
std::string os_error_text(const std::error_code& ec);

AppError to_wav_encode_error(std::string writer_text);

enum class StreamFailure { DeviceGone, ConfigNotSupported, InvalidArgument, StreamIdOverflow, Backend };
AppError to_audio_stream_error(StreamFailure failure, std::string_view backend_text = {});

// --- result --------------------------------------------------------------------------

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(AppError error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const AppError& error() const { return std::get<1>(v_); }
  AppError&& take_error() { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, AppError> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(AppError error) : e_(std::move(error)) {}

  bool ok() const { return !e_.has_value(); }
  explicit operator bool() const { return ok(); }
  const AppError& error() const { return *e_; }
  AppError&& take_error() { return std::move(*e_); }

 private:
  std::optional<AppError> e_;
};

using Status = Result<void>;

}  // namespace tavrin
