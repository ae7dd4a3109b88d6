// The error type's display and debug texts and its conversions from system and library errors.
#include "base/error.h"

#include <fmt/format.h>
#include <sqlite3.h>

namespace tavrin {

namespace {

constexpr const char* kKindNames[kErrorKindCount] = {
    "AudioDevice",    "AudioStream",          "AudioDecode", "NoAudio",       "WavEncode",
    "WhisperContext", "WhisperTranscription", "Clipboard",   "SendInput",  "PasteUnavailable",
    "Hotkey",         "SettingsIo",               "SettingsParse", "ModelNotFound", "ModelDownload",
    "Database",       "TaskJoin",           "Registry", "Other",
};

constexpr const char* kPrefixes[kErrorKindCount] = {
    "Audio device error: ",
    "Audio stream error: ",
    "Audio decode error: ",
    "",
    "WAV encoding error: ",
    "Whisper context error: ",
    "Whisper transcription error: ",
    "Clipboard error: ",
    "XTest key injection failed: X error ",
    "Direct paste unavailable: ",
    "Hotkey error: ",
    "Settings I/O error: ",
    "Settings parse error: ",
    "Model file not found: ",
    "Model download error: ",
    "Database error: ",
    "Task join error: ",
    "Autostart file error: ",
    "",
};

}  // namespace

const char* error_kind_name(ErrorKind kind) { return kKindNames[static_cast<int>(kind)]; }

AppError::AppError(ErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

AppError AppError::send_input(uint32_t code) {
  AppError e(ErrorKind::SendInput);
  e.code_ = code;
  return e;
}

std::string AppError::display() const {
  switch (kind_) {
    case ErrorKind::NoAudio:
      return "No audio samples recorded";
    case ErrorKind::SendInput:
      return fmt::format("{}{}", kPrefixes[static_cast<int>(kind_)], code_);
    default:
      return kPrefixes[static_cast<int>(kind_)] + text_;
  }
}

std::string debug_quote(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string AppError::debug() const {
  switch (kind_) {
    case ErrorKind::NoAudio:
      return "NoAudio";
    case ErrorKind::SendInput:
      return fmt::format("SendInput({})", code_);
    default:
      return fmt::format("{}({})", error_kind_name(kind_), debug_quote(text_));
  }
}

AppError to_database_error(int extended_code, const char* message) {
  if (message != nullptr && *message != '\0') return AppError::database(message);
  return AppError::database(fmt::format("Error code {}: {}", extended_code, sqlite3_errstr(extended_code)));
}

AppError to_database_error_at(const char* message, std::string_view sql, int offset) {
  return AppError::database(fmt::format("{} in {} at offset {}", message ? message : "", sql, offset));
}

AppError database_no_rows() { return AppError::database("Query returned no rows"); }

std::string os_error_text(const std::error_code& ec) {
  return fmt::format("{} (os error {})", ec.message(), ec.value());
}

AppError to_settings_io_error(const std::error_code& ec) { return AppError::settings_io(os_error_text(ec)); }

AppError to_settings_io_error(std::string description) { return AppError::settings_io(std::move(description)); }

AppError to_wav_encode_error(std::string writer_text) { return AppError::wav_encode(std::move(writer_text)); }

AppError to_audio_stream_error(StreamFailure failure, std::string_view backend_text) {
  switch (failure) {
    case StreamFailure::DeviceGone:
      return AppError::audio_stream("The requested device is no longer available. For example, it has been unplugged.");
    case StreamFailure::ConfigNotSupported:
      return AppError::audio_stream("The requested stream configuration is not supported by the device.");
    case StreamFailure::InvalidArgument:
      return AppError::audio_stream("The requested device does not support this capability (invalid argument)");
    case StreamFailure::StreamIdOverflow:
      return AppError::audio_stream("Adding a new stream ID would cause an overflow");
    case StreamFailure::Backend:
      break;
  }
  return AppError::audio_stream(fmt::format("A backend-specific error has occurred: {}", backend_text));
}

}  // namespace tavrin
