#pragma once
// Settings and transform flags as key/value rows of the table `settings`, and the start-up
// steps that import, load and correct them.

#include <optional>
#include <string>
#include <string_view>

#include "app/clock.h"
#include "app/error.h"
#include "storage/database.h"
#include "records/records.h"

namespace tavrin {

// The row's value, or nullopt for a missing row and for every failure (nothing is logged).
std::optional<std::string> get_setting(Database& db, std::string_view key);
// `fallback` when get_setting gives nullopt; otherwise true exactly for "true".
bool get_bool_setting(Database& db, std::string_view key, bool fallback);

// The settings upsert: a new key gets a row, an existing key its new value and timestamp.
Status set_setting(Database& db, std::string_view key, std::string_view value, std::string_view timestamp);

// Writes the twelve stored fields (clipboardRestoreMs clamped to 150..3000) with one timestamp,
// one upsert each, stopping at the first failure. The record itself is not changed.
Status save_settings(Database& db, const Settings& settings, const Clock& clock);

// The bounds of a settings record received from the pages: `language` "auto" or a known
// transcription language code, `appLanguage` an interface language, ids, names and the
// shortcut text at most kSettingTextLimit bytes. A refusal is a SettingsParse error naming the
// field.
inline constexpr size_t kSettingTextLimit = 256;
Status check_settings_bounds(const Settings& settings);
// A normalised shortcut holds each modifier at most once and at most one main key ("control"
// and "cmdorctrl" are one modifier here, as are "super" and "command"). Refusals are Hotkey errors.
Status check_shortcut_parts(std::string_view normalized);
// The transcription language codes whisper.cpp knows.
bool is_known_language_code(std::string_view code);

// An independent copy of the record.
Settings clone_settings(const Settings& settings);

// Imports "config.toml" of the data folder into an empty settings table; silent on any problem.
void import_toml_settings(Database& db, const Clock& clock);

// Builds Settings from the defaults and the rows, each row validated; a missing row gives the
// default. Fails when the rows cannot be read at all (a locked or damaged file), so that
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
