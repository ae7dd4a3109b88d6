#pragma once
// Snippet expansion: spoken triggers (cue and aliases) turned into the snippets' stored text,
// alone, after a slash or a spoken command word, or inside the text.

#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"

namespace tavrin {

// True when a's snippet length (the longest of its cue and aliases, in characters, as stored)
// is greater than b's.
bool compare_snippets(const Snippet& a, const Snippet& b);

// Expands the triggers of every snippet with a non-empty cue, longest snippets first. Never
// fails.
std::string expand_snippets(std::string_view text, const std::vector<Snippet>& snippets);

}  // namespace tavrin
