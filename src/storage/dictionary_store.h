#pragma once
// The user dictionary: heard phrase to replacement; one row of `dictionary_entries` each.

#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/json.h"
#include "records/records.h"
#include "storage/database.h"

namespace tavrin {

// Every entry, newest `created_at` first. Unreadable rows are skipped; fails when the
// statement cannot be prepared or a step fails (never a list cut short).
Result<std::vector<DictionaryEntry>> load_dictionary_entries(Database& db);

// Inserts a new id, or replaces phrase, replacement, case_sensitive and updated_at of an
// existing one (its created_at stays). A new row's created_at is the entry's own when not
// empty, else now.
Status upsert_dictionary_entry(Database& db, const DictionaryEntry& entry, const Clock& clock);

// Deletes by id; an id that matches no row is not an error.
Status delete_dictionary_entry(Database& db, std::string_view id);

Json to_json(const DictionaryEntry& entry);
// Reads a JSON object or array; throws JsonReadError.
DictionaryEntry read_dictionary_entry_json(const Json& j);

}  // namespace tavrin
