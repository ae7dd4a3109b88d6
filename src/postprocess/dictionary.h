#pragma once
// Dictionary replacement: heard phrases to their replacements, the built-in corrections
// included.

#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"

namespace tavrin {

// Case-insensitive entries in one leftmost-longest pass (no rescan of replacements), then the
// case-sensitive entries one after the other by plain substring replacement. User phrases match
// anywhere, also inside words; built-in corrections only where no word character touches the
// match. Never fails.
std::string apply_dictionary(std::string_view text, const std::vector<DictionaryEntry>& entries);

}  // namespace tavrin
