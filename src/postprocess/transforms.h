#pragma once
// The five text transforms applied to a raw transcript, and the French number words.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/records.h"

namespace tavrin {

// Filler and repeat removal, numbers, spelling fixes, sentence capitalisation and end
// punctuation, in this order, then one appended space. An empty input (or one that filler
// removal empties) gives the empty text. Never fails; reentrant.
std::string apply_transforms(std::string_view text, const Transforms& transforms);

// French words for 0 to 999 ("vingt et un", "quatre-vingts", "deux cents"); none from 1000.
std::optional<std::string> french_number_words(uint16_t n);

}  // namespace tavrin
