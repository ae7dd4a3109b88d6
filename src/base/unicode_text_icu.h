#pragma once
// The Unicode text module's face for code that works on ICU strings and regular expressions
// (the post-processing, the transcript clean-up); its UTF-8 operations are in unicode_text.h.

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode_text.h"

namespace tavrin::text {

// Full Unicode upper / lower case mapping (root locale).
icu::UnicodeString to_upper(const icu::UnicodeString& s);
icu::UnicodeString to_lower(const icu::UnicodeString& s);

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
