#pragma once
// Snippets: a spoken cue (and aliases) that expands to stored text; one row of `snippets` each.

#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/json.h"
#include "records/records.h"
#include "storage/database.h"

namespace tavrin {

// Every snippet, newest `created_at` first. Unreadable rows are skipped; a snippet whose aliases
// cannot be read keeps its cue alone, with a warning in the log naming it and the cause. Fails
// when the statement cannot be prepared or a step fails (never a list cut short).
Result<std::vector<Snippet>> load_snippets(Database& db);

// Inserts a new id, or replaces cue, aliases, content and updated_at of an existing one (its
// created_at stays). A new row's created_at is the snippet's own when not empty, else now.
Status upsert_snippet(Database& db, const Snippet& snippet, const Clock& clock);

// Deletes by id; an id that matches no row is not an error.
Status delete_snippet(Database& db, std::string_view id);

// The aliases column: a compact JSON array of strings, and its reading: the list, or why the
// text is not one. decode_aliases gives an empty list for a text that is not one.
std::string encode_aliases(const std::vector<std::string>& aliases);
Result<std::vector<std::string>> read_aliases(std::string_view text);
std::vector<std::string> decode_aliases(std::string_view text);

Json to_json(const Snippet& snippet);
// Reads a JSON object or array (four to six values); throws JsonReadError.
Snippet read_snippet_json(const Json& j);

}  // namespace tavrin
