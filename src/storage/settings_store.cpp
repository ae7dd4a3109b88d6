// Settings and transform flags as key/value rows, and their start-up reading.
#include "storage/settings_store.h"

#include <algorithm>
#include <functional>
#include <fstream>
#include <map>
#include <iterator>
#include <sstream>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <sqlite3.h>

#include "base/logging.h"
#include "base/unicode_text.h"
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

// Why the shortcut watcher could not take the text, or success.
Status hotkey_usability(std::string_view text) {
  if (is_modifier_only_shortcut(text)) return {};
  auto parsed = parse_hotkey(text);
  if (!parsed) return parsed.error();
  return {};
}

// Runs `work` so that its writes are kept all together or not at all. A savepoint, so that it
// also serves inside a transaction of the caller's.
Status all_or_nothing(Database& db, const std::function<Status()>& work) {
  const bool outermost = sqlite3_get_autocommit(db.handle()) != 0;
  if (Status begun = execute(db, "SAVEPOINT settings_write"); !begun) return begun;
  Status done = work();
  if (done) done = execute(db, "RELEASE settings_write");
  if (!done) (void)roll_back_if_open(db, "a failed settings write", outermost ? "" : "settings_write");
  return done;
}

// Every row that reads as text, by key; fails when the table cannot be read to its end.
Result<std::map<std::string, std::string, std::less<>>> read_setting_rows(Database& db) {
  auto stmt = Statement::prepare(db, "SELECT key, value FROM settings");
  if (!stmt) return stmt.take_error();
  std::map<std::string, std::string, std::less<>> rows;
  while (true) {
    auto row = stmt->step();
    if (!row) return row.take_error();
    if (!*row) break;
    auto key = stmt->text(0);
    auto value = stmt->text(1);
    if (key && value) rows.emplace(std::move(*key), std::move(*value));
  }
  return rows;
}

// The whisper.cpp language table's codes.
constexpr std::string_view kLanguageCodes[] = {
    "en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt", "tr", "pl", "ca", "nl",  "ar", "sv", "it", "id",
    "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu", "ta", "no",  "th", "ur", "hr", "bg",
    "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv", "bn", "sr", "az", "sl",  "kn", "et", "mk", "br",
    "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw", "gl", "mr", "pa", "si",  "km", "sn", "yo", "so",
    "af", "oc", "ka", "be", "tg", "sd", "gu", "am", "yi", "lo", "uz", "fo", "ht",  "ps", "tk", "nn", "mt",
    "sa", "lb", "my", "bo", "tl", "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su", "yue",
};

constexpr std::string_view kInterfaceLanguages[] = {"auto", "fr", "en"};

Status too_long(const char* field, size_t size) {
  return AppError::settings_parse(
      fmt::format("{} is too long ({} bytes, at most {})", field, size, kSettingTextLimit));
}

// A text as a log line shows it: quoted, or only its size when it is beyond the text bounds.
std::string shown_text(std::string_view text) {
  if (text.size() > kSettingTextLimit) return fmt::format("({} bytes)", text.size());
  return debug_quote(text);
}

Status check_language(std::string_view language) {
  if (language.size() > kSettingTextLimit) return too_long("language", language.size());
  if (!engine_language_code(language)) {
    return AppError::settings_parse(fmt::format("unknown transcription language {}", debug_quote(language)));
  }
  return {};
}

Status check_app_language(std::string_view app_language) {
  if (std::find(std::begin(kInterfaceLanguages), std::end(kInterfaceLanguages), app_language) !=
      std::end(kInterfaceLanguages)) {
    return {};
  }
  if (app_language.size() > kSettingTextLimit) return too_long("appLanguage", app_language.size());
  return AppError::settings_parse(fmt::format("unknown interface language {}", debug_quote(app_language)));
}

// The shortcut normalised, or why it cannot be.
Result<std::string> checked_shortcut(std::string_view hotkey) {
  if (hotkey.size() > kSettingTextLimit) return too_long("hotkey", hotkey.size()).error();
  auto normalized = normalize_shortcut(hotkey);
  if (!normalized) return normalized.take_error();
  if (Status parts = check_shortcut_parts(*normalized); !parts) return parts.error();
  return normalized;
}

// The field of `key` set to its default.
void restore_default(Settings& s, std::string_view key) {
  const Settings defaults = default_settings();
  if (key == "language") s.language = defaults.language;
  if (key == "appLanguage") s.app_language = defaults.app_language;
  if (key == "microphone_id") s.microphone_id = defaults.microphone_id;
  if (key == "hotkey") s.hotkey = defaults.hotkey;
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

namespace {

// The twelve upserts with one timestamp, stopping at the first failure.
Status write_settings_rows(Database& db, const Settings& s, const Clock& clock) {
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

}  // namespace

Status save_settings(Database& db, const Settings& s, const Clock& clock) {
  return all_or_nothing(db, [&] { return write_settings_rows(db, s, clock); });
}

bool is_known_language_code(std::string_view code) {
  return std::find(std::begin(kLanguageCodes), std::end(kLanguageCodes), code) != std::end(kLanguageCodes);
}

std::optional<std::string> engine_language_code(std::string_view text) {
  const size_t separator = text.find_first_of("-_");
  std::string code;
  for (char c : text.substr(0, separator)) code += text::ascii_lower(c);
  if (code != "auto" && !is_known_language_code(code)) return std::nullopt;
  if (separator == std::string_view::npos) return code;
  // The region: one or more parts of 1 to 8 ASCII letters and digits, each after "-" or "_".
  std::string_view rest = text.substr(separator);
  while (!rest.empty()) {
    rest.remove_prefix(1);
    const size_t end = std::min(rest.find_first_of("-_"), rest.size());
    if (end == 0 || end > 8) return std::nullopt;
    for (char c : rest.substr(0, end)) {
      const bool ascii_alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (!ascii_alnum) return std::nullopt;
    }
    rest.remove_prefix(end);
  }
  return code;
}

SettingsReview normalize_settings(Settings& s) {
  SettingsReview review;
  auto clamp_field = [&review](const char* key, uint64_t& value, uint64_t lo, uint64_t hi) {
    const uint64_t fitted = clamp_u64(value, lo, hi);
    if (fitted != value) review.adjusted.push_back({key, std::to_string(value), std::to_string(fitted)});
    value = fitted;
  };
  clamp_field("max_recording_secs", s.max_recording_secs, 5, 600);
  clamp_field("clipboard_restore_ms", s.clipboard_restore_ms, 150, 3000);
  if (!is_vocabulary_profile(s.vocabulary_profile)) {
    review.adjusted.push_back({"vocabulary_profile", shown_text(s.vocabulary_profile), "\"all\""});
    s.vocabulary_profile = "all";
  }
  if (s.microphone_id.empty()) s.microphone_id = "default";

  if (Status language = check_language(s.language); !language) {
    review.faults.push_back({"language", language.error()});
  } else {
    s.language = *engine_language_code(s.language);
  }
  if (Status app_language = check_app_language(s.app_language); !app_language) {
    review.faults.push_back({"appLanguage", app_language.error()});
  }
  if (s.microphone_id.size() > kSettingTextLimit) {
    review.faults.push_back({"microphone_id", too_long("microphoneId", s.microphone_id.size()).take_error()});
  }
  if (auto hotkey = checked_shortcut(s.hotkey); !hotkey) {
    review.faults.push_back({"hotkey", hotkey.error()});
  } else {
    s.hotkey = std::move(*hotkey);
  }
  return review;
}

void settle_settings(Settings& s, std::string_view origin) {
  constexpr const char* kTarget = "tavrin_lib::storage";
  SettingsReview review = normalize_settings(s);
  const bool hotkey_refused = std::any_of(review.faults.begin(), review.faults.end(),
                                          [](const SettingsFault& f) { return std::string_view(f.key) == "hotkey"; });
  if (!hotkey_refused) {
    if (Status usable = hotkey_usability(s.hotkey); !usable) review.faults.push_back({"hotkey", usable.error()});
  }
  for (const SettingsAdjustment& a : review.adjusted) {
    log_warn(kTarget, "The {} {} {} is out of bounds; using {}", origin, a.key, a.from, a.to);
  }
  for (const SettingsFault& f : review.faults) {
    log_warn(kTarget, "The {} {} cannot be used ({}); using its default", origin, f.key, f.error.display());
    restore_default(s, f.key);
  }
}

Status check_shortcut_parts(std::string_view normalized) {
  std::vector<std::string_view> seen_modifiers;
  std::optional<std::string_view> main_key;
  size_t start = 0;
  while (start <= normalized.size()) {
    size_t end = normalized.find('+', start);
    if (end == std::string_view::npos) end = normalized.size();
    const std::string_view part = normalized.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    std::string_view modifier;
    if (part == "control" || part == "cmdorctrl") {
      modifier = "control";
    } else if (part == "super" || part == "command") {
      modifier = "super";
    } else if (part == "alt" || part == "shift") {
      modifier = part;
    }
    if (!modifier.empty()) {
      if (std::find(seen_modifiers.begin(), seen_modifiers.end(), modifier) != seen_modifiers.end()) {
        return AppError::hotkey(fmt::format("Shortcut repeats the modifier {}", part));
      }
      seen_modifiers.push_back(modifier);
      continue;
    }
    if (main_key) {
      return AppError::hotkey(fmt::format("Shortcut has more than one main key ({} and {})", *main_key, part));
    }
    main_key = part;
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

  settings->app_language = default_settings().app_language;  // never stored

  // Imported only into a table known to be empty, counted and written in one transaction: an
  // import that fails leaves the table empty, and the next start tries it again whole.
  bool importing = false;
  Status saved = all_or_nothing(db, [&]() -> Status {
    auto stmt = Statement::prepare(db, "SELECT COUNT(*) FROM settings");
    if (!stmt) return stmt.error();
    auto row = stmt->step();
    if (!row) return row.error();
    if (!*row || stmt->integer(0).value_or(1) > 0) return {};
    importing = true;
    log_info("tavrin_lib::storage", "No settings in DB, importing from TOML");
    settle_settings(*settings, "imported");
    return save_settings(db, *settings, clock);
  });
  if (importing && !saved) {
    log_error("tavrin_lib::storage", "Failed to save the settings imported from TOML: {}", saved.error().display());
  }
}

Result<Settings> load_settings(Database& db) {
  auto rows = read_setting_rows(db);
  if (!rows) return rows.take_error();
  auto get_setting = [&rows](std::string_view key) -> std::optional<std::string> {
    auto it = rows->find(key);
    if (it == rows->end()) return std::nullopt;
    // A text beyond the bounds of update_settings (stored by an earlier version) is not taken.
    if (it->second.size() > kSettingTextLimit) {
      log_warn("tavrin_lib::storage", "The stored {} is too long ({} bytes); using its default", key,
               it->second.size());
      return std::nullopt;
    }
    return it->second;
  };
  Settings s = default_settings();
  const Settings defaults = default_settings();

  // The texts and numbers as stored; settle_settings below brings them within bounds.
  if (auto v = get_setting("hotkey")) s.hotkey = *v;
  if (auto v = get_setting("language")) s.language = *v;
  if (auto v = get_setting("vocabulary_profile")) s.vocabulary_profile = *v;
  if (auto v = get_setting("microphone_id")) s.microphone_id = *v;
  if (auto v = get_setting("insertion_mode")) {
    s.insertion_mode = *v == "clipboard_only" ? InsertionMode::ClipboardOnly : InsertionMode::Direct;
  }
  if (auto v = get_setting("autostart")) s.autostart = *v == "true";
  if (auto v = get_setting("mute_system_audio_during_recording")) {
    s.mute_system_audio_during_recording = *v == "true";
  }
  if (auto v = get_setting("max_recording_secs")) {
    s.max_recording_secs = parse_stored_number(*v).value_or(defaults.max_recording_secs);
  }
  if (auto v = get_setting("clipboard_restore_ms")) {
    s.clipboard_restore_ms = parse_stored_number(*v).value_or(defaults.clipboard_restore_ms);
  }
  if (auto v = get_setting("hotkey_mode")) s.hotkey_mode = *v == "ptt" ? HotkeyMode::Ptt : HotkeyMode::Toggle;
  if (auto v = get_setting("overlay_visibility")) {
    s.overlay_visibility = *v == "always" ? OverlayVisibility::Always : OverlayVisibility::DuringActivity;
  }
  if (auto v = get_setting("whisper_model_profile")) {
    s.whisper_model_profile = *v == "large"    ? WhisperModelProfile::Large
                              : *v == "medium" ? WhisperModelProfile::Medium
                                               : WhisperModelProfile::Small;
  }
  settle_settings(s, "stored");
  return s;
}

void rewrite_auto_language(Database& db, Settings& settings, const Clock& clock) {
  if (settings.language != "auto") return;
  log_info("tavrin_lib", "Auto language disabled by default for latency; using French");
  settings.language = "fr";
  if (Status saved = save_settings(db, settings, clock); !saved) {
    log_error("tavrin_lib::storage", "Failed to save settings: {}", saved.error().display());
  }
}

Result<Transforms> load_transforms(Database& db) {
  auto rows = read_setting_rows(db);
  if (!rows) return rows.take_error();
  auto flag = [&rows](std::string_view key, bool fallback) {
    auto it = rows->find(key);
    return it == rows->end() ? fallback : it->second == "true";
  };
  Transforms t;
  t.remove_filler = flag("transform_remove_filler", false);
  t.auto_punctuation = flag("transform_auto_punctuation", true);
  t.capitalize_sentences = flag("transform_capitalize_sentences", true);
  t.fix_spelling = flag("transform_fix_spelling", false);
  t.format_numbers = flag("transform_format_numbers", false);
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
