#pragma once
// Small Unicode helpers shared by the post-processing stages (UTF-8 in and out, ICU inside).

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::text {

// One code point of UTF-8 at pos (advancing pos); malformed bytes give U+FFFD and skip one byte.
UChar32 next_code_point(std::string_view s, std::size_t& pos);
// The code point that ends right before pos (pos is a code point boundary), or -1 at the start.
UChar32 previous_code_point(std::string_view s, std::size_t pos);

// Number of Unicode scalar values.
std::size_t char_count(std::string_view s);

bool is_white_space(UChar32 c);  // Unicode White_Space
// A word character as the regular expressions see it: alphabetic, mark, decimal digit or
// connector punctuation (and the two zero-width joiners).
bool is_word_char(UChar32 c);

// Trim Unicode white space at both ends / at the end only.
std::string_view trim(std::string_view s);
std::string_view trim_end(std::string_view s);

// Full Unicode lower / upper case mapping (root locale).
std::string to_lower(std::string_view s);
icu::UnicodeString to_upper(const icu::UnicodeString& s);
icu::UnicodeString to_lower(const icu::UnicodeString& s);

// Same length and the same bytes once only A-Z are folded onto a-z.
bool ascii_iequals(std::string_view a, std::string_view b);
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

icu::UnicodeString to_unicode(std::string_view s);
std::string to_utf8(const icu::UnicodeString& s);

// Appends the pattern text that matches the code point c literally.
void append_escaped(std::string& pattern, UChar32 c);
// The pattern text that matches s literally, character by character.
std::string escape_pattern(std::string_view s);

// Compiles a pattern; nullptr when it cannot be compiled.
std::unique_ptr<icu::RegexPattern> compile(std::string_view pattern);

// A process-wide cache of compiled patterns keyed by pattern text (bounded, thread-safe).
// nullptr for a pattern that cannot be compiled.
std::shared_ptr<const icu::RegexPattern> compile_cached(const std::string& pattern);

// Replaces every match (left to right, no overlap). The callback appends the replacement of one
// match to the output; its text is inserted literally. Returns true when any match was found.
using MatchAppender = std::function<void(const icu::RegexMatcher&, icu::UnicodeString&)>;
bool replace_all(const icu::RegexPattern& pattern, icu::UnicodeString& text, const MatchAppender& append);
// Replaces every match with a literal text.
bool replace_all_literal(const icu::RegexPattern& pattern, icu::UnicodeString& text,
                         const icu::UnicodeString& replacement);

// A conservative search key: white-space runs become one space, then full case folding, then the
// French vowel and c accents fold onto their base letter. When a case-insensitive pattern made
// of a literal (with accent classes and white-space runs) matches a text, the key of that literal
// occurs in the key of the text.
std::u16string search_key(const icu::UnicodeString& s);
bool key_contains(const std::u16string& key, const std::u16string& part);

// The search key of a text with an index of the pairs of adjacent code units it holds, so that
// most absent parts are ruled out without scanning the text.
class KeyIndex {
 public:
  explicit KeyIndex(const icu::UnicodeString& text) { reset(text); }
  void reset(const icu::UnicodeString& text);
  // True when part (a search key) may occur in the text; false only when it cannot.
  bool may_contain(const std::u16string& part) const;

 private:
  static std::size_t slot(char16_t a, char16_t b) { return (static_cast<std::size_t>(a) * 131u + b) & 0xFFFFu; }
  std::u16string key_;
  std::vector<uint64_t> pairs_ = std::vector<uint64_t>(1024);
};

}  // namespace tavrin::text
