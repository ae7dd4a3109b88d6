#pragma once
// Unicode text over UTF-8 for every subsystem: code points, white space, word characters,
// trimming and case mapping. ICU does the work inside; unicode_text_icu.h is the same
// module's face for code that works on ICU strings and patterns (the post-processing).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin::text {

// A Unicode code point (ICU's UChar32).
using CodePoint = int32_t;

// One code point of UTF-8 at pos (advancing pos); malformed bytes give U+FFFD and skip one byte.
CodePoint next_code_point(std::string_view s, std::size_t& pos);
// The code point that ends right before pos (pos is a code point boundary), or -1 at the start.
CodePoint previous_code_point(std::string_view s, std::size_t pos);

// Number of Unicode scalar values.
std::size_t char_count(std::string_view s);

bool is_white_space(CodePoint c);  // Unicode White_Space
// A word character as the regular expressions see it: alphabetic, mark, decimal digit or
// connector punctuation (and the two zero-width joiners).
bool is_word_char(CodePoint c);

// Trim Unicode white space at both ends / at the end only.
std::string_view trim(std::string_view s);
std::string_view trim_end(std::string_view s);

// Full Unicode lower-case mapping (root locale).
std::string to_lower(std::string_view s);

// Same length and the same bytes once only A-Z are folded onto a-z.
bool ascii_iequals(std::string_view a, std::string_view b);
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace tavrin::text
