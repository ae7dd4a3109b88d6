// Fuzz target: the post-processing chain (transforms, snippets, dictionary with the built-in
// corrections). Valid UTF-8 in gives valid UTF-8 out, for any transform flags, user dictionary
// and snippets. Input: one byte of transform flags, then texts separated by 0x1F: the text,
// then phrase/replacement pairs and cue/content pairs taken in turn.

#include <string>
#include <vector>

#include "base/logging.h"
#include "base/utf8.h"
#include "fuzz_check.h"
#include "postprocess/postprocess.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    tavrin::set_log_sink(nullptr);
    return true;
  }();
  (void)quiet;
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  const auto rest = tavrin::fuzz::as_text(data + 1, size - 1);
  if (!tavrin::is_valid_utf8(rest)) return 0;

  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t end = rest.find('\x1f', start);
    parts.emplace_back(rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }

  tavrin::Transforms transforms;
  transforms.remove_filler = flags & 1;
  transforms.auto_punctuation = flags & 2;
  transforms.capitalize_sentences = flags & 4;
  transforms.fix_spelling = flags & 8;
  transforms.format_numbers = flags & 16;

  std::vector<tavrin::DictionaryEntry> user;
  std::vector<tavrin::Snippet> snippets;
  for (size_t i = 1; i + 1 < parts.size(); i += 2) {
    if ((i / 2) % 2 == 0) {
      tavrin::DictionaryEntry e;
      e.id = "d" + std::to_string(i);
      e.phrase = parts[i];
      e.replacement = parts[i + 1];
      e.case_sensitive = flags & 32;
      user.push_back(std::move(e));
    } else {
      tavrin::Snippet s;
      s.id = "s" + std::to_string(i);
      s.cue = parts[i];
      s.content = parts[i + 1];
      if (flags & 64) s.aliases = {parts[i + 1]};
      snippets.push_back(std::move(s));
    }
  }
  const char* profile = (flags & 128) ? "all" : "general";
  const auto corrections = tavrin::merge_builtin_corrections(profile, user);
  const std::string out = tavrin::postprocess_transcript(parts[0], transforms, snippets, corrections);
  FUZZ_CHECK(tavrin::is_valid_utf8(out));
  return 0;
}
