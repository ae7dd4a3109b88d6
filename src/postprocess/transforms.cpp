// The text transforms of a raw transcript and the French number words.
#include "postprocess/transforms.h"

#include <unicode/uchar.h>

#include <array>
#include <memory>
#include <vector>

#include "base/unicode_text_icu.h"

namespace tavrin {

namespace {

// "$" of the usual syntax is written "\z" here: only the very end of the text.
constexpr std::string_view kFillerPattern =
    "(?i)\\b(euh+|heu+|hm+|um+|uh+|hmm+|hein|er|ah bon|ben|beh|bah|genre|du coup)\\b";
constexpr std::string_view kMultiSpacePattern = " {2,}";
constexpr std::string_view kShortNumberPattern = "\\b\\d{1,3}\\b";
constexpr std::string_view kLowercaseAfterStopPattern = "([.!?])\\s+([a-zàâäéèêëîïôùûüç])";
constexpr std::string_view kUppercaseAfterStopPattern = "([.!?])\\s+([A-ZÀÂÄÉÈÊËÎÏÔÙÛÜÇ])";
constexpr std::string_view kTrailingPunctuationPattern = "\\s*[.!?;:]+\\s*\\z";

struct RowText {
  std::string_view from;
  std::string_view to;
};

constexpr std::array<RowText, 88> kNumberWords = {{
    {"quatre-vingt-dix-neuf", "99"}, {"quatre vingt dix neuf", "99"}, {"quatre-vingt-dix", "90"},
    {"quatre vingt dix", "90"},      {"quatre-vingt", "80"},          {"quatre vingt", "80"},
    {"soixante-dix", "70"},          {"soixante dix", "70"},          {"quarante-deux", "42"},
    {"quarante deux", "42"},         {"vingt-et-un", "21"},           {"vingt et un", "21"},
    {"vingt-deux", "22"},            {"vingt deux", "22"},            {"trente-deux", "32"},
    {"trente deux", "32"},           {"twenty-one", "21"},            {"twenty-two", "22"},
    {"twenty-three", "23"},          {"twenty-four", "24"},           {"twenty-five", "25"},
    {"twenty-six", "26"},            {"twenty-seven", "27"},          {"twenty-eight", "28"},
    {"twenty-nine", "29"},           {"thirty-one", "31"},            {"thirty-two", "32"},
    {"thirty-three", "33"},          {"forty-one", "41"},             {"forty-two", "42"},
    {"forty-three", "43"},           {"fifty-one", "51"},             {"fifty-two", "52"},
    {"sixty-one", "61"},             {"seventy-one", "71"},           {"eighty-one", "81"},
    {"ninety-one", "91"},            {"ninety-nine", "99"},           {"zero", "0"},
    {"one", "1"},                    {"two", "2"},                    {"three", "3"},
    {"four", "4"},                   {"five", "5"},                   {"six", "6"},
    {"seven", "7"},                  {"eight", "8"},                  {"nine", "9"},
    {"ten", "10"},                   {"eleven", "11"},                {"twelve", "12"},
    {"thirteen", "13"},              {"fourteen", "14"},              {"fifteen", "15"},
    {"sixteen", "16"},               {"seventeen", "17"},             {"eighteen", "18"},
    {"nineteen", "19"},              {"twenty", "20"},                {"thirty", "30"},
    {"forty", "40"},                 {"fifty", "50"},                 {"sixty", "60"},
    {"seventy", "70"},               {"eighty", "80"},                {"ninety", "90"},
    {"zéro", "0"},                   {"deux", "2"},                   {"trois", "3"},
    {"quatre", "4"},                 {"cinq", "5"},                   {"sept", "7"},
    {"huit", "8"},                   {"neuf", "9"},                   {"dix", "10"},
    {"onze", "11"},                  {"douze", "12"},                 {"treize", "13"},
    {"quatorze", "14"},              {"quinze", "15"},                {"seize", "16"},
    {"vingt", "20"},                 {"trente", "30"},                {"quarante", "40"},
    {"cinquante", "50"},             {"soixante", "60"},              {"cent", "100"},
    {"mille", "1000"},
}};

constexpr std::array<RowText, 44> kSpellingFixes = {{
    {"sa va", "ça va"},          {"comme meme", "quand même"}, {"quand meme", "quand même"},
    {"a bientot", "à bientôt"},  {"a demain", "à demain"},     {"c est", "c'est"},
    {"j ai", "j'ai"},            {"j avais", "j'avais"},       {"j aurai", "j'aurai"},
    {"n est", "n'est"},          {"qu il", "qu'il"},           {"qu elle", "qu'elle"},
    {"l application", "l'application"}, {"aujourdhui", "aujourd'hui"}, {"votage", "vos tâches"},
    {"vos tach", "vos tâches"},  {"visiel", "logiciel"},       {"teh", "the"},
    {"hte", "the"},              {"taht", "that"},             {"waht", "what"},
    {"becuase", "because"},      {"recieve", "receive"},       {"beleive", "believe"},
    {"occured", "occurred"},     {"seperate", "separate"},     {"definately", "definitely"},
    {"accomodate", "accommodate"}, {"untill", "until"},        {"tommorrow", "tomorrow"},
    {"noone", "no one"},         {"alot", "a lot"},            {"cant", "can't"},
    {"wont", "won't"},           {"didnt", "didn't"},          {"doesnt", "doesn't"},
    {"havent", "haven't"},       {"shouldnt", "shouldn't"},    {"wouldnt", "wouldn't"},
    {"couldnt", "couldn't"},     {"isnt", "isn't"},            {"arent", "aren't"},
    {"wasnt", "wasn't"},         {"werent", "weren't"},
}};

constexpr std::array<std::string_view, 20> kUnits = {
    "zéro", "un",   "deux",  "trois",  "quatre",   "cinq",   "six",   "sept",     "huit",     "neuf",
    "dix",  "onze", "douze", "treize", "quatorze", "quinze", "seize", "dix-sept", "dix-huit", "dix-neuf"};
constexpr std::array<std::string_view, 5> kTensWords = {"vingt", "trente", "quarante", "cinquante",
                                                        "soixante"};

const icu::RegexPattern& fixed_pattern(std::string_view text) {
  // The fixed patterns are valid as written; compile() only fails on a programming error.
  return *text::compile(text).release();
}

const icu::RegexPattern& filler_regex() {
  static const icu::RegexPattern& p = fixed_pattern(kFillerPattern);
  return p;
}
const icu::RegexPattern& multi_space_regex() {
  static const icu::RegexPattern& p = fixed_pattern(kMultiSpacePattern);
  return p;
}
const icu::RegexPattern& short_number_regex() {
  static const icu::RegexPattern& p = fixed_pattern(kShortNumberPattern);
  return p;
}
const icu::RegexPattern& lowercase_after_stop_regex() {
  static const icu::RegexPattern& p = fixed_pattern(kLowercaseAfterStopPattern);
  return p;
}
const icu::RegexPattern& uppercase_after_stop_regex() {
  static const icu::RegexPattern& p = fixed_pattern(kUppercaseAfterStopPattern);
  return p;
}
const icu::RegexPattern& trailing_punctuation_regex() {
  static const icu::RegexPattern& p = fixed_pattern(kTrailingPunctuationPattern);
  return p;
}

// A table row compiled once: "(?i)\b" + the word escaped + "\b". The key lets a row whose word
// cannot occur in the text be skipped without running the pattern; the result is the same.
struct CompiledRow {
  std::unique_ptr<icu::RegexPattern> pattern;  // null when it cannot be compiled
  icu::UnicodeString replacement;
  std::u16string key;
};

template <std::size_t N>
std::vector<CompiledRow> compile_rows(const std::array<RowText, N>& rows) {
  std::vector<CompiledRow> compiled;
  compiled.reserve(N);
  for (const RowText& row : rows) {
    CompiledRow c;
    c.pattern = text::compile("(?i)\\b" + text::escape_pattern(row.from) + "\\b");
    c.replacement = text::to_unicode(row.to);
    c.key = text::search_key(text::to_unicode(row.from));
    compiled.push_back(std::move(c));
  }
  return compiled;
}

const std::vector<CompiledRow>& number_rows() {
  static const std::vector<CompiledRow> rows = compile_rows(kNumberWords);
  return rows;
}
const std::vector<CompiledRow>& spelling_rows() {
  static const std::vector<CompiledRow> rows = compile_rows(kSpellingFixes);
  return rows;
}

void apply_rows(const std::vector<CompiledRow>& rows, icu::UnicodeString& text) {
  text::KeyIndex index(text);
  for (const CompiledRow& row : rows) {
    if (!row.pattern || !index.may_contain(row.key)) continue;
    if (text::replace_all_literal(*row.pattern, text, row.replacement)) index.reset(text);
  }
}

bool is_alphanumeric(UChar32 c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return u_isUAlphabetic(c) || (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0;
}

std::string_view word_core(std::string_view word) {
  std::size_t begin = 0;
  while (begin < word.size()) {
    std::size_t p = begin;
    if (is_alphanumeric(text::next_code_point(word, p))) break;
    begin = p;
  }
  std::size_t end = word.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(word[start]) & 0xC0) == 0x80) --start;
    std::size_t p = start;
    if (is_alphanumeric(text::next_code_point(word, p))) break;
    end = start;
  }
  return word.substr(begin, end - begin);
}

std::vector<std::string_view> split_words(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  std::size_t word_start = std::string_view::npos;
  while (pos < s.size()) {
    const std::size_t at = pos;
    const UChar32 c = text::next_code_point(s, pos);
    if (text::is_white_space(c)) {
      if (word_start != std::string_view::npos) words.push_back(s.substr(word_start, at - word_start));
      word_start = std::string_view::npos;
    } else if (word_start == std::string_view::npos) {
      word_start = at;
    }
  }
  if (word_start != std::string_view::npos) words.push_back(s.substr(word_start));
  return words;
}

// The French reflexive doubles ("nous nous sommes", "vous vous êtes") are grammar, not a
// stutter: one such double is kept.
bool is_reflexive_pronoun(std::string_view lowered_core) {
  return lowered_core == "nous" || lowered_core == "vous";
}

std::string remove_repeats(std::string_view input) {
  std::string joined;
  std::string_view last_core;
  bool have_last = false;
  bool last_was_double = false;
  for (std::string_view word : split_words(input)) {
    const std::string_view core = word_core(word);
    bool keep = true;
    bool is_double = false;
    if (have_last) {
      const std::string lowered = text::to_lower(core);
      if (text::ascii_iequals(lowered, last_core)) {
        if (is_reflexive_pronoun(lowered) && !last_was_double) {
          is_double = true;
        } else {
          keep = false;
        }
      }
    }
    if (!keep) continue;
    if (have_last) joined += ' ';
    joined += word;
    last_core = core;
    have_last = true;
    last_was_double = is_double;
  }
  return joined;
}

void change_sentence_case(icu::UnicodeString& text, bool upper) {
  if (text.isEmpty()) return;
  const UChar32 first = text.char32At(0);
  const icu::UnicodeString first_text(first);
  text.replace(0, U16_LENGTH(first), upper ? text::to_upper(first_text) : text::to_lower(first_text));
  const icu::RegexPattern& pattern = upper ? lowercase_after_stop_regex() : uppercase_after_stop_regex();
  text::replace_all(pattern, text, [upper](const icu::RegexMatcher& m, icu::UnicodeString& out) {
    UErrorCode status = U_ZERO_ERROR;
    out.append(m.group(1, status));
    out.append(static_cast<UChar>(' '));
    const icu::UnicodeString letter = m.group(2, status);
    out.append(upper ? text::to_upper(letter) : text::to_lower(letter));
  });
}

bool ends_with_stop(const icu::UnicodeString& text) {
  if (text.isEmpty()) return false;
  const UChar last = text.charAt(text.length() - 1);
  return last == '.' || last == '!' || last == '?' || last == ';' || last == ':';
}

}  // namespace

namespace {

// Appends the words of n (0 to 999) to out.
void append_number_words(std::string& out, unsigned n) {
  if (n < 20) {
    out += kUnits[n];
  } else if (n < 70) {
    out += kTensWords[n / 10 - 2];
    const unsigned u = n % 10;
    if (u == 1) {
      out += " et un";
    } else if (u != 0) {
      out += '-';
      out += kUnits[u];
    }
  } else if (n < 80) {
    if (n == 71) {
      out += "soixante et onze";
    } else {
      out += "soixante-";
      append_number_words(out, n - 60);
    }
  } else if (n < 100) {
    if (n == 80) {
      out += "quatre-vingts";
    } else {
      out += "quatre-vingt-";
      append_number_words(out, n - 80);
    }
  } else if (n == 100) {
    out += "cent";
  } else if (n < 200) {
    out += "cent ";
    append_number_words(out, n - 100);
  } else {
    out += kUnits[n / 100];
    out += " cent";
    if (n % 100 == 0) {
      out += 's';
    } else {
      out += ' ';
      append_number_words(out, n % 100);
    }
  }
}

}  // namespace

std::optional<std::string> french_number_words(uint16_t n) {
  if (n >= 1000) return std::nullopt;
  std::string words;
  append_number_words(words, n);
  return words;
}

std::string apply_transforms(std::string_view input, const Transforms& transforms) {
  if (input.empty()) return {};

  icu::UnicodeString text;
  if (transforms.remove_filler) {
    text = text::to_unicode(remove_repeats(input));
    text::replace_all_literal(filler_regex(), text, icu::UnicodeString());
    text::replace_all_literal(multi_space_regex(), text, icu::UnicodeString(static_cast<UChar>(' ')));
    const std::string trimmed(text::trim(text::to_utf8(text)));
    if (trimmed.empty()) return {};
    text = text::to_unicode(trimmed);
  } else {
    text = text::to_unicode(input);
  }

  if (transforms.format_numbers) {
    apply_rows(number_rows(), text);
  } else {
    text::replace_all(short_number_regex(), text, [](const icu::RegexMatcher& m, icu::UnicodeString& out) {
      UErrorCode status = U_ZERO_ERROR;
      const icu::UnicodeString digits = m.group(status);
      unsigned value = 0;
      for (int32_t i = 0; i < digits.length(); ++i) {
        const UChar c = digits.charAt(i);
        if (c < '0' || c > '9') {
          value = 0;
          break;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
      }
      if (auto words = french_number_words(static_cast<uint16_t>(value))) {
        out.append(text::to_unicode(*words));
      } else {
        out.append(digits);
      }
    });
  }

  if (transforms.fix_spelling) apply_rows(spelling_rows(), text);

  change_sentence_case(text, transforms.capitalize_sentences);

  if (transforms.auto_punctuation) {
    if (!ends_with_stop(text)) text.append(static_cast<UChar>('.'));
  } else {
    text::replace_all_literal(trailing_punctuation_regex(), text, icu::UnicodeString());
  }

  std::string out = text::to_utf8(text);
  if (!transforms.auto_punctuation) out.resize(text::trim_end(out).size());
  out += ' ';
  return out;
}

}  // namespace tavrin
