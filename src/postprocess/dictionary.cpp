// Dictionary replacement of heard phrases, with the built-in corrections.
#include "postprocess/dictionary.h"

#include <algorithm>

#include "base/unicode_text_icu.h"
#include "postprocess/builtin_corrections.h"
#include "postprocess/phrase_matcher.h"

namespace tavrin {

namespace {

struct Ranked {
  const DictionaryEntry* entry;
  std::size_t length;  // characters of the phrase as stored
};

void sort_longest_first(std::vector<Ranked>& group) {
  std::stable_sort(group.begin(), group.end(),
                   [](const Ranked& a, const Ranked& b) { return a.length > b.length; });
}

void replace_every(std::string& text, const std::string& phrase, const std::string& replacement) {
  std::size_t pos = text.find(phrase);
  if (pos == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  while (pos != std::string::npos) {
    out.append(text, copied, pos - copied);
    out += replacement;
    copied = pos + phrase.size();
    pos = text.find(phrase, copied);
  }
  out.append(text, copied, std::string::npos);
  text = std::move(out);
}

}  // namespace

std::string apply_dictionary(std::string_view text, const std::vector<DictionaryEntry>& entries) {
  std::vector<Ranked> insensitive;
  std::vector<Ranked> sensitive;
  for (const DictionaryEntry& entry : entries) {
    if (text::trim(entry.phrase).empty()) continue;
    (entry.case_sensitive ? sensitive : insensitive).push_back(Ranked{&entry, text::char_count(entry.phrase)});
  }
  sort_longest_first(insensitive);
  sort_longest_first(sensitive);

  std::string result(text);
  if (!insensitive.empty()) {
    std::vector<PhraseMatcher::Phrase> phrases;
    phrases.reserve(insensitive.size());
    for (const Ranked& r : insensitive) phrases.push_back({r.entry->phrase, is_builtin_correction(*r.entry)});
    if (auto matcher = PhraseMatcher::build(phrases)) {
      std::string out;
      std::size_t copied = 0;
      while (auto match = matcher->find(result, copied)) {
        out.append(result, copied, match->start - copied);
        out += insensitive[match->phrase].entry->replacement;
        copied = match->end;
      }
      if (copied != 0) {
        out.append(result, copied, std::string::npos);
        result = std::move(out);
      }
    }
  }
  for (const Ranked& r : sensitive) replace_every(result, r.entry->phrase, r.entry->replacement);
  return result;
}

}  // namespace tavrin
