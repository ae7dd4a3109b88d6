#pragma once
// Settings and transform flags as key/value rows of the table `settings`, and the start-up
// steps that import, load and correct them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "records/records.h"
#include "storage/database.h"

namespace tavrin {

// The row's value, or nullopt for a missing row and for every failure (nothing is logged).
std::optional<std::string> get_setting(Database& db, std::string_view key);
// `fallback` when get_setting gives nullopt; otherwise true exactly for "true".
bool get_bool_setting(Database& db, std::string_view key, bool fallback);

// The settings upsert: a new key gets a row, an existing key its new value and timestamp.
Status set_setting(Database& db, std::string_view key, std::string_view value, std::string_view timestamp);

// Writes the twelve stored fields (clipboardRestoreMs clamped to 150..3000) with one timestamp,
// one upsert each, all or none: a failure leaves every row as it was. The record itself is not
// changed.
Status save_settings(Database& db, const Settings& settings, const Clock& clock);

// The longest text a settings field may hold, in bytes.
inline constexpr size_t kSettingTextLimit = 256;
// A normalised shortcut holds each modifier at most once and at most one main key ("control"
// and "cmdorctrl" are one modifier here, as are "super" and "command"). Refusals are Hotkey errors.
Status check_shortcut_parts(std::string_view normalized);
// The transcription language codes whisper.cpp knows.
bool is_known_language_code(std::string_view code);
// The code the speech engine reads from a language setting: "auto" or a known code, in any case,
// with an optional region ("-" or "_" and ASCII letters and digits, as in "fr-FR" or "pt_BR"),
// lower-cased and without the region. nullopt for any other text.
std::optional<std::string> engine_language_code(std::string_view text);

// A field of a settings record that cannot be brought within bounds: its row key (or its JSON
// name when it has no row) and the refusal naming it.
struct SettingsFault {
  const char* key;
  AppError error;
};
// A field brought within bounds by the normalisation: its row key and the values before and after.
struct SettingsAdjustment {
  const char* key;
  std::string from;
  std::string to;
};
struct SettingsReview {
  std::vector<SettingsFault> faults;  // in the order update_settings refuses them
  std::vector<SettingsAdjustment> adjusted;
};
// The one normalisation of a settings record, wherever it comes from (the pages, the rows,
// "config.toml"): maxRecordingSecs clamped to 5..600 and clipboardRestoreMs to 150..3000, an
// unknown vocabularyProfile "all", an empty microphoneId "default", the language as the engine
// reads it and the shortcut normalised. A field out of bounds is listed among the faults and
// left as it was: a `language` that engine_language_code refuses, an `appLanguage` that is not an
// interface language, an id or shortcut text over kSettingTextLimit bytes (SettingsParse errors
// naming the field), an empty shortcut or one that check_shortcut_parts refuses (Hotkey errors).
// A record that comes out without faults comes out the same from a second pass.
SettingsReview normalize_settings(Settings& settings);
// The normalisation of a record read from the rows or from "config.toml" (`origin` says which,
// "stored" or "imported"): every faulty field, and a shortcut the watcher cannot use, takes its
// default. Each such field and each value brought within bounds is logged as a WARN naming the key.
void settle_settings(Settings& settings, std::string_view origin);

// An independent copy of the record.
Settings clone_settings(const Settings& settings);

// Imports "config.toml" of the data folder into an empty settings table, settled as
// settle_settings does, in one transaction: a failed import writes nothing and is tried again at
// the next start. Silent when the file cannot be used.
void import_toml_settings(Database& db, const Clock& clock);

// Builds Settings from the defaults and the rows, each row validated, then settled
// (settle_settings): a missing row gives the default, and the record passes update_settings
// unchanged. Fails when the rows cannot be read at all (a locked or damaged file), so that
// defaults never stand in for the user's settings unnoticed.
Result<Settings> load_settings(Database& db);

// Start-up: a stored language "auto" becomes "fr" and the whole record is saved again (a failed
// save is logged; the record in memory holds "fr" either way).
void rewrite_auto_language(Database& db, Settings& settings, const Clock& clock);

// The five transform flags from their rows; fails like load_settings.
Result<Transforms> load_transforms(Database& db);
// Writes the five transform rows with one timestamp, stopping at the first failure.
Status save_transforms(Database& db, const Transforms& transforms, const Clock& clock);

}  // namespace tavrin
