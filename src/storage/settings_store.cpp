// Settings and transform flags as key/value rows, and their start-up reading.
#include "storage/settings_store.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>
#include <vector>

#include "app/logging.h"
#include "records/shortcut_text.h"
#include "storage/settings_json.h"

namespace tavrin {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUpsert =
    "INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, ?3) "
    "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at";

const char* bool_text(bool v) { return v ? "true" : "false"; }

uint64_t clamp_u64(uint64_t v, uint64_t lo, uint64_t hi) { return std::min(std::max(v, lo), hi); }

// One or more ASCII digits after an optional single "+", fitting 64 bits.
std::optional<uint64_t> parse_stored_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

bool stored_hotkey_is_usable(std::string_view text) {
  if (is_modifier_only_shortcut(text)) return true;
  return parse_hotkey(text).ok();
}

std::optional<std::string> read_file_utf8(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  if (!is_valid_utf8(bytes)) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<std::string> get_setting(Database& db, std::string_view key) {
  auto stmt = Statement::prepare(db, "SELECT value FROM settings WHERE key = ?1");
  if (!stmt) return std::nullopt;
  if (!stmt->bind_text(1, key)) return std::nullopt;
  auto row = stmt->step();
  if (!row || !*row) return std::nullopt;
  return stmt->text(0);
}

bool get_bool_setting(Database& db, std::string_view key, bool fallback) {
  auto value = get_setting(db, key);
  if (!value) return fallback;
  return *value == "true";
}

Status set_setting(Database& db, std::string_view key, std::string_view value, std::string_view timestamp) {
  return execute(db, kUpsert, {key, value, timestamp});
}

Status save_settings(Database& db, const Settings& s, const Clock& clock) {
  const std::string timestamp = now_utc_timestamp(clock);
  const std::pair<const char*, std::string> rows[] = {
      {"hotkey", s.hotkey},
      {"hotkey_mode", to_text(s.hotkey_mode)},
      {"language", s.language},
      {"vocabulary_profile", s.vocabulary_profile},
      {"microphone_id", s.microphone_id},
      {"insertion_mode", to_text(s.insertion_mode)},
      {"autostart", bool_text(s.autostart)},
      {"mute_system_audio_during_recording", bool_text(s.mute_system_audio_during_recording)},
      {"max_recording_secs", std::to_string(s.max_recording_secs)},
      {"clipboard_restore_ms", std::to_string(clamp_u64(s.clipboard_restore_ms, 150, 3000))},
      {"overlay_visibility", to_text(s.overlay_visibility)},
      {"whisper_model_profile", to_text(s.whisper_model_profile)},
  };
  for (const auto& [key, value] : rows) {
    Status status = set_setting(db, key, value, timestamp);
    if (!status) return status;
  }
  return {};
}

Settings clone_settings(const Settings& settings) { return settings; }

void import_toml_settings(Database& db, const Clock& clock) {
  const fs::path path = app_data_dir() / "config.toml";
  std::error_code ec;
  if (!fs::exists(path, ec)) return;
  auto text = read_file_utf8(path);
  if (!text) return;
  auto settings = read_settings_toml(*text);
  if (!settings) return;

  int64_t rows = 0;
  if (auto stmt = Statement::prepare(db, "SELECT COUNT(*) FROM settings")) {
    auto row = stmt->step();
    if (row && *row) rows = stmt->integer(0).value_or(0);
  }
  if (rows > 0) return;

  log_info("tavrin_lib::storage", "No settings in DB, importing from TOML");
  (void)save_settings(db, *settings, clock);
}

Settings load_settings(Database& db) {
  Settings s = default_settings();
  const Settings defaults = default_settings();

  if (auto v = get_setting(db, "hotkey")) s.hotkey = stored_hotkey_is_usable(*v) ? *v : defaults.hotkey;
  if (auto v = get_setting(db, "language")) s.language = *v;
  if (auto v = get_setting(db, "vocabulary_profile")) s.vocabulary_profile = is_vocabulary_profile(*v) ? *v : "all";
  if (auto v = get_setting(db, "microphone_id")) s.microphone_id = v->empty() ? "default" : *v;
  if (auto v = get_setting(db, "insertion_mode")) {
    s.insertion_mode = *v == "clipboard_only" ? InsertionMode::ClipboardOnly : InsertionMode::Direct;
  }
  if (auto v = get_setting(db, "autostart")) s.autostart = *v == "true";
  if (auto v = get_setting(db, "mute_system_audio_during_recording")) {
    s.mute_system_audio_during_recording = *v == "true";
  }
  if (auto v = get_setting(db, "max_recording_secs")) s.max_recording_secs = parse_stored_number(*v).value_or(60);
  if (auto v = get_setting(db, "clipboard_restore_ms")) {
    s.clipboard_restore_ms = clamp_u64(parse_stored_number(*v).value_or(500), 150, 3000);
  }
  if (auto v = get_setting(db, "hotkey_mode")) s.hotkey_mode = *v == "ptt" ? HotkeyMode::Ptt : HotkeyMode::Toggle;
  if (auto v = get_setting(db, "overlay_visibility")) {
    s.overlay_visibility = *v == "always" ? OverlayVisibility::Always : OverlayVisibility::DuringActivity;
  }
  if (auto v = get_setting(db, "whisper_model_profile")) {
    s.whisper_model_profile = *v == "large"    ? WhisperModelProfile::Large
                              : *v == "medium" ? WhisperModelProfile::Medium
                                               : WhisperModelProfile::Small;
  }
  return s;
}

void rewrite_auto_language(Database& db, Settings& settings, const Clock& clock) {
  if (settings.language != "auto") return;
  log_info("tavrin_lib", "Auto language disabled by default for latency; using French");
  settings.language = "fr";
  (void)save_settings(db, settings, clock);
}

Transforms load_transforms(Database& db) {
  Transforms t;
  t.remove_filler = get_bool_setting(db, "transform_remove_filler", false);
  t.auto_punctuation = get_bool_setting(db, "transform_auto_punctuation", true);
  t.capitalize_sentences = get_bool_setting(db, "transform_capitalize_sentences", true);
  t.fix_spelling = get_bool_setting(db, "transform_fix_spelling", false);
  t.format_numbers = get_bool_setting(db, "transform_format_numbers", false);
  return t;
}

Status save_transforms(Database& db, const Transforms& t, const Clock& clock) {
  const std::string timestamp = now_utc_timestamp(clock);
  const std::pair<const char*, bool> rows[] = {
      {"transform_remove_filler", t.remove_filler},
      {"transform_auto_punctuation", t.auto_punctuation},
      {"transform_capitalize_sentences", t.capitalize_sentences},
      {"transform_fix_spelling", t.fix_spelling},
      {"transform_format_numbers", t.format_numbers},
  };
  for (const auto& [key, value] : rows) {
    Status status = set_setting(db, key, bool_text(value), timestamp);
    if (!status) return status;
  }
  return {};
}

}  // namespace tavrin
