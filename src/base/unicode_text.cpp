// The Unicode text module: UTF-8 code points, white space, case mapping and patterns, over ICU.
#include "base/unicode_text.h"

#include "base/unicode_text_icu.h"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace tavrin::text {

UChar32 next_code_point(std::string_view s, std::size_t& pos) {
  UChar32 c = 0;
  int32_t i = static_cast<int32_t>(pos);
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), c);
  pos = static_cast<std::size_t>(i);
  return c < 0 ? 0xFFFD : c;
}

UChar32 previous_code_point(std::string_view s, std::size_t pos) {
  if (pos == 0) return -1;
  UChar32 c = 0;
  int32_t i = static_cast<int32_t>(pos);
  U8_PREV(reinterpret_cast<const uint8_t*>(s.data()), 0, i, c);
  return c < 0 ? 0xFFFD : c;
}

std::size_t char_count(std::string_view s) {
  bool ascii = true;
  for (char c : s) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return s.size();
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < s.size(); ++n) next_code_point(s, pos);
  return n;
}

bool is_white_space(UChar32 c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return u_isUWhiteSpace(c);
}

bool is_word_char(UChar32 c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  if (c == 0x200C || c == 0x200D) return true;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const int32_t mask = U_GET_GC_MASK(c);
  return (mask & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0;
}

std::string_view trim_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t p = start;
    if (!is_white_space(next_code_point(s, p))) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t p = begin;
    if (!is_white_space(next_code_point(s, p))) break;
    begin = p;
  }
  return trim_end(s.substr(begin));
}

icu::UnicodeString to_unicode(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string to_utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

std::string to_lower(std::string_view s) {
  bool ascii = true;
  for (char c : s) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (!ascii) return to_utf8(to_lower(to_unicode(s)));
  std::string lowered(s);
  for (char& c : lowered) c = ascii_lower(c);
  return lowered;
}

icu::UnicodeString to_upper(const icu::UnicodeString& s) {
  icu::UnicodeString copy(s);
  copy.toUpper(icu::Locale::getRoot());
  return copy;
}

icu::UnicodeString to_lower(const icu::UnicodeString& s) {
  icu::UnicodeString copy(s);
  copy.toLower(icu::Locale::getRoot());
  return copy;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

void append_escaped(std::string& pattern, UChar32 c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
    pattern.push_back(static_cast<char>(c));
    return;
  }
  // Everything else as a hexadecimal code point escape, which always stands for itself.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\x{%X}", static_cast<unsigned>(c));
  pattern += buffer;
}

std::string escape_pattern(std::string_view s) {
  std::string pattern;
  for (std::size_t pos = 0; pos < s.size();) append_escaped(pattern, next_code_point(s, pos));
  return pattern;
}

std::unique_ptr<icu::RegexPattern> compile(std::string_view pattern) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parse_error;
  std::unique_ptr<icu::RegexPattern> compiled(
      icu::RegexPattern::compile(to_unicode(pattern), 0, parse_error, status));
  if (U_FAILURE(status)) return nullptr;
  return compiled;
}

std::shared_ptr<const icu::RegexPattern> compile_cached(const std::string& pattern) {
  static constexpr std::size_t kMaxEntries = 8192;
  static std::mutex mutex;
  static std::unordered_map<std::string, std::shared_ptr<const icu::RegexPattern>> cache;
  {
    std::lock_guard lock(mutex);
    auto found = cache.find(pattern);
    if (found != cache.end()) return found->second;
  }
  std::shared_ptr<const icu::RegexPattern> compiled = compile(pattern);
  std::lock_guard lock(mutex);
  if (cache.size() >= kMaxEntries) cache.clear();
  cache.emplace(pattern, compiled);
  return compiled;
}

bool replace_all(const icu::RegexPattern& pattern, icu::UnicodeString& text, const MatchAppender& append) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(text, status));
  if (U_FAILURE(status) || !matcher) return false;
  icu::UnicodeString out;
  int32_t copied = 0;
  bool any = false;
  while (matcher->find(status) && U_SUCCESS(status)) {
    any = true;
    const int32_t start = matcher->start(status);
    const int32_t end = matcher->end(status);
    out.append(text, copied, start - copied);
    append(*matcher, out);
    copied = end;
  }
  if (!any) return false;
  out.append(text, copied, text.length() - copied);
  text = std::move(out);
  return true;
}

bool replace_all_literal(const icu::RegexPattern& pattern, icu::UnicodeString& text,
                         const icu::UnicodeString& replacement) {
  return replace_all(pattern, text,
                     [&](const icu::RegexMatcher&, icu::UnicodeString& out) { out.append(replacement); });
}

namespace {

UChar32 fold_accent(UChar32 c) {
  switch (c) {
    case 0xE0: case 0xE2: case 0xE4: return 'a';
    case 0xE7: return 'c';
    case 0xE8: case 0xE9: case 0xEA: case 0xEB: return 'e';
    case 0xEE: case 0xEF: return 'i';
    case 0xF4: case 0xF6: return 'o';
    case 0xF9: case 0xFB: case 0xFC: return 'u';
    default: return c;
  }
}

}  // namespace

std::u16string search_key(const icu::UnicodeString& s) {
  std::u16string key;
  key.reserve(static_cast<std::size_t>(s.length()));
  bool in_space = false;
  const UChar* units = s.getBuffer();
  const int32_t length = s.length();
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U16_NEXT(units, i, length, c);
    if (c < 0x80) {
      const bool space = c == ' ' || (c >= 0x09 && c <= 0x0D);
      if (space) {
        if (!in_space) key.push_back(u' ');
        in_space = true;
        continue;
      }
      in_space = false;
      key.push_back(static_cast<char16_t>((c >= 'A' && c <= 'Z') ? c + 32 : c));
      continue;
    }
    if (is_white_space(c)) {
      if (!in_space) key.push_back(u' ');
      in_space = true;
      continue;
    }
    in_space = false;
    UChar source[2];
    int32_t source_length = 0;
    U16_APPEND_UNSAFE(source, source_length, c);
    UChar folded[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t folded_length = u_strFoldCase(folded, 8, source, source_length, U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status)) {
      key.append(reinterpret_cast<const char16_t*>(source), static_cast<std::size_t>(source_length));
      continue;
    }
    for (int32_t j = 0; j < folded_length;) {
      UChar32 f;
      U16_NEXT(folded, j, folded_length, f);
      f = fold_accent(f);
      if (f <= 0xFFFF) {
        key.push_back(static_cast<char16_t>(f));
      } else {
        key.push_back(static_cast<char16_t>(U16_LEAD(f)));
        key.push_back(static_cast<char16_t>(U16_TRAIL(f)));
      }
    }
  }
  return key;
}

bool key_contains(const std::u16string& key, const std::u16string& part) {
  return std::u16string_view(key).find(part) != std::u16string_view::npos;
}

void KeyIndex::reset(const icu::UnicodeString& text) {
  key_ = search_key(text);
  std::fill(pairs_.begin(), pairs_.end(), 0);
  for (std::size_t i = 1; i < key_.size(); ++i) {
    const std::size_t s = slot(key_[i - 1], key_[i]);
    pairs_[s >> 6] |= uint64_t{1} << (s & 63);
  }
}

bool KeyIndex::may_contain(const std::u16string& part) const {
  if (part.size() > key_.size()) return false;
  for (std::size_t i = 1; i < part.size(); ++i) {
    const std::size_t s = slot(part[i - 1], part[i]);
    if ((pairs_[s >> 6] & (uint64_t{1} << (s & 63))) == 0) return false;
  }
  return key_contains(key_, part);
}

}  // namespace tavrin::text
