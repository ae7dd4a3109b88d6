// Guards the whole post-processing chain: corrections, snippets, dictionary and transforms together.
#include "postprocess/postprocess.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/unicode_text_icu.h"

namespace tavrin {
namespace {

DictionaryEntry entry(std::string phrase, std::string replacement, bool case_sensitive = false) {
  DictionaryEntry e;
  e.id = "user-" + phrase;
  e.phrase = std::move(phrase);
  e.replacement = std::move(replacement);
  e.case_sensitive = case_sensitive;
  return e;
}

Snippet snippet(std::string cue, std::string content) {
  Snippet s;
  s.cue = std::move(cue);
  s.content = std::move(content);
  return s;
}

std::string run(std::string_view raw, const Transforms& transforms, const std::vector<Snippet>& snippets,
                const std::vector<DictionaryEntry>& user, std::string_view profile = "all") {
  return postprocess_transcript(raw, transforms, snippets, merge_builtin_corrections(profile, user));
}

TEST(PostprocessChain, BuiltinCorrectionsLeaveOrdinaryWordsAlone) {
  EXPECT_EQ(run("il a vu ici", Transforms{}, {}, {}), "Il a vu ici. ");
  EXPECT_EQ(run("tu iras demain", Transforms{}, {}, {}), "Tu iras demain. ");
  EXPECT_EQ(run("le fichier jey son est prêt", Transforms{}, {}, {}), "Le fichier JSON est prêt. ");
}

TEST(PostprocessChain, WholeDictationBecomesTheSnippet) {
  EXPECT_EQ(run("signature", Transforms{}, {snippet("signature", "Cordialement, Marie")}, {}),
            "Cordialement, Marie");
}

TEST(PostprocessChain, SnippetContentGoesThroughTheDictionary) {
  const std::vector<Snippet> snippets = {snippet("pied de page", "Envoyé depuis gpt")};
  EXPECT_EQ(run("merci, insère pied de page", Transforms{}, snippets, {entry("gpt", "GPT-4")}),
            "Merci, Envoyé depuis GPT-4");
}

TEST(PostprocessChain, EveryTransformOn) {
  const Transforms all{true, true, true, true, true};
  EXPECT_EQ(run("euh nous nous sommes vus hier c est  vingt-deux euros u i", all, {}, {entry("euros", "€")}),
            "Nous nous sommes vus hier c'est 22 € UI. ");
}

TEST(PostprocessChain, ConcurrentRunsAgree) {
  // A dictation and a file transcription may run the chain at the same time on shared patterns.
  const Transforms all{true, true, true, true, true};
  const std::vector<Snippet> snippets = {snippet("signature", "Cordialement"), snippet("adresse", "1 rue X")};
  const auto corrections = merge_builtin_corrections("all", {entry("gpt", "GPT-4")});
  const std::string raw = "euh c est vingt-deux fois gpt, voici mon adresse et le jey son, insère signature";
  const std::string expected = postprocess_transcript(raw, all, snippets, corrections);
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        if (postprocess_transcript(raw, all, snippets, corrections) != expected) ++mismatches[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
  EXPECT_EQ(expected, "C'est 22 fois GPT-4, voici mon 1 rue X et le JSON, Cordialement");
}

TEST(SearchKey, ContainsTheKeyOfEveryCaseInsensitiveMatch) {
  // Pairs that ICU's case-insensitive matching accepts: the key of the text must contain the key
  // of the literal, otherwise a skipped trigger or row would change the result.
  const std::pair<const char*, const char*> pairs[] = {
      {"strasse", "STRAßE"}, {"fin", "\uFB01n"}, {"ok", "O\u212A"}, {"sos", "\u017FOS"},
      {"cafe creme", "CAFÉ\u00A0\u00A0CRÈME"}, {"été", "ÉTÉ"}, {"noël", "NOËL"}, {"ça", "ÇA"},
      {"σοφια", "ΣΟΦΙΑ"}, {"vingt-deux", "VINGT-DEUX"}};
  for (const auto& [literal, text] : pairs) {
    const std::u16string key = text::search_key(text::to_unicode(text));
    EXPECT_TRUE(text::key_contains(key, text::search_key(text::to_unicode(literal)))) << literal << " / " << text;
  }
}

}  // namespace
}  // namespace tavrin
