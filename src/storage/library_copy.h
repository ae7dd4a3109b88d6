#pragma once
// The dictionary and snippets a transcription works with: read fresh, or, when the read fails,
// the last copy read successfully in this run; never an empty list in place of a failed read.

#include <optional>
#include <string>
#include <vector>

#include "records/records.h"
#include "storage/database.h"

namespace tavrin {

struct Library {
  std::vector<DictionaryEntry> entries;
  std::vector<Snippet> snippets;
  // Set when a list could be neither read nor taken from an earlier copy: the display text of
  // the read's failure (the list is then empty and the failure logged at ERROR).
  std::optional<std::string> problem;
};

// With the connection's lock held. A fresh read becomes the copy; a failed one is logged and
// answered with the copy. When the file refuses the dictionary (another program holds it), the
// snippets are not read either: they come from their copy, without a second busy wait.
Library read_library(Database& db);

// After a change of the dictionary or the snippets: the copy is read again (dropped when the
// read fails, so that an outdated copy never stands in; both are dropped when the file refuses
// the first read).
void refresh_library_copy(Database& db);

}  // namespace tavrin
