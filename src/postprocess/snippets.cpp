// Snippet expansion of spoken triggers into the stored text.
#include "postprocess/snippets.h"

#include <algorithm>
#include <array>

#include "base/unicode_text_icu.h"

namespace tavrin {

namespace {

// The spoken command words that may open a trailing or in-text trigger. "$" of the usual syntax
// is written "\z" in the forms below: only the very end of the text.
constexpr std::string_view kCommandWords =
    "(?i)\\b(?:slash|barre(?:\\s+oblique)?|tavrin|ins[eè]re|ins[eè]rer|insérer|colle|insert|paste)\\s+";

std::string_view accent_class(UChar32 c) {
  switch (c) {
    case 'A': case 'a': case 0xC0: case 0xC2: case 0xC4: case 0xE0: case 0xE2: case 0xE4:
      return "[aàâäAÀÂÄ]";
    case 'C': case 'c': case 0xC7: case 0xE7:
      return "[cçCÇ]";
    case 'E': case 'e': case 0xC8: case 0xC9: case 0xCA: case 0xCB: case 0xE8: case 0xE9: case 0xEA:
    case 0xEB:
      return "[eéèêëEÉÈÊË]";
    case 'I': case 'i': case 0xCE: case 0xCF: case 0xEE: case 0xEF:
      return "[iîïIÎÏ]";
    case 'O': case 'o': case 0xD4: case 0xD6: case 0xF4: case 0xF6:
      return "[oôöOÔÖ]";
    case 'U': case 'u': case 0xD9: case 0xDB: case 0xDC: case 0xF9: case 0xFB: case 0xFC:
      return "[uùûüUÙÛÜ]";
    default:
      return {};
  }
}

std::string trigger_pattern(std::string_view trigger) {
  std::string pattern;
  bool in_space = false;
  for (std::size_t pos = 0; pos < trigger.size();) {
    const UChar32 c = text::next_code_point(trigger, pos);
    if (text::is_white_space(c)) {
      if (!in_space) pattern += "\\s+";
      in_space = true;
      continue;
    }
    in_space = false;
    const std::string_view family = accent_class(c);
    if (!family.empty()) {
      pattern += family;
    } else {
      text::append_escaped(pattern, c);
    }
  }
  return pattern;
}

std::size_t snippet_length(const Snippet& s) {
  std::size_t length = text::char_count(s.cue);
  for (const std::string& alias : s.aliases) length = std::max(length, text::char_count(alias));
  return length;
}

std::vector<std::string_view> triggers_of(const Snippet& s) {
  std::vector<std::string_view> triggers;
  auto take = [&](std::string_view candidate) {
    const std::string_view trimmed = text::trim(candidate);
    if (trimmed.empty()) return;
    for (std::string_view taken : triggers) {
      if (text::ascii_iequals(taken, trimmed)) return;
    }
    triggers.push_back(trimmed);
  };
  take(s.cue);
  for (const std::string& alias : s.aliases) take(alias);
  std::vector<std::size_t> lengths;
  for (std::string_view t : triggers) lengths.push_back(text::char_count(t));
  std::vector<std::size_t> order(triggers.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return lengths[a] > lengths[b]; });
  std::vector<std::string_view> sorted;
  for (std::size_t i : order) sorted.push_back(triggers[i]);
  return sorted;
}

enum class Rebuild { Content, AroundContent, ContentThenGroup1 };

struct Form {
  std::string_view prefix;
  std::string_view suffix;
  Rebuild rebuild;
};

constexpr std::array<Form, 3> kTrailingForms = {{
    {"(?i)^\\s*", "[.!?;,]?\\s*\\z", Rebuild::Content},
    {"(?i)/\\s*", "[.!?;,]?\\s*\\z", Rebuild::Content},
    {kCommandWords, "[.!?;,]?\\s*\\z", Rebuild::Content},
}};

constexpr std::array<Form, 3> kInTextForms = {{
    {"(?i)(^|[^\\p{L}\\p{N}])", "(\\z|[^\\p{L}\\p{N}])", Rebuild::AroundContent},
    {"(?i)/\\s*", "(\\z|[^\\p{L}\\p{N}])", Rebuild::ContentThenGroup1},
    {kCommandWords, "(\\z|[^\\p{L}\\p{N}])", Rebuild::ContentThenGroup1},
}};

// Applies the form; true when the text changed.
bool apply_form(const Form& form, const std::string& trigger, const icu::UnicodeString& content,
                icu::UnicodeString& text) {
  std::string pattern(form.prefix);
  pattern += trigger;
  pattern += form.suffix;
  const auto compiled = text::compile_cached(pattern);
  if (!compiled) return false;
  icu::UnicodeString result(text);
  const bool matched = text::replace_all(*compiled, result, [&](const icu::RegexMatcher& m, icu::UnicodeString& out) {
    UErrorCode status = U_ZERO_ERROR;
    switch (form.rebuild) {
      case Rebuild::Content:
        out.append(content);
        break;
      case Rebuild::AroundContent:
        out.append(m.group(1, status));
        out.append(content);
        out.append(m.group(2, status));
        break;
      case Rebuild::ContentThenGroup1:
        out.append(content);
        out.append(m.group(1, status));
        break;
    }
  });
  if (!matched || result == text) return false;
  text = std::move(result);
  return true;
}

}  // namespace

bool compare_snippets(const Snippet& a, const Snippet& b) { return snippet_length(a) > snippet_length(b); }

std::string expand_snippets(std::string_view input, const std::vector<Snippet>& snippets) {
  if (snippets.empty()) return std::string(input);

  // Sorted as compare_snippets orders them, with each snippet length worked out once.
  struct Ranked {
    const Snippet* snippet;
    std::size_t length;
  };
  std::vector<Ranked> ranked;
  for (const Snippet& s : snippets) {
    if (!text::trim(s.cue).empty()) ranked.push_back(Ranked{&s, snippet_length(s)});
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) { return a.length > b.length; });

  icu::UnicodeString text = text::to_unicode(input);
  // Every form needs the trigger to match, so a trigger whose key does not occur in the text's
  // key cannot change it and is passed over.
  text::KeyIndex index(text);
  bool changed_any = false;
  for (const Ranked& r : ranked) {
    const Snippet* snippet = r.snippet;
    const icu::UnicodeString content = text::to_unicode(snippet->content);
    for (std::string_view trigger : triggers_of(*snippet)) {
      if (!index.may_contain(text::search_key(text::to_unicode(trigger)))) continue;
      const std::string pattern = trigger_pattern(trigger);
      bool changed = false;
      for (const Form& form : kTrailingForms) {
        if ((changed = apply_form(form, pattern, content, text))) break;
      }
      if (!changed) {
        for (const Form& form : kInTextForms) {
          if ((changed = apply_form(form, pattern, content, text))) break;
        }
      }
      if (changed) {
        index.reset(text);
        changed_any = true;
      }
    }
  }
  return changed_any ? text::to_utf8(text) : std::string(input);
}

}  // namespace tavrin
