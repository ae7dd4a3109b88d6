// The post-processing chain on a typical dictation and on a long text, with a large dictionary
// and snippet list and every transform on.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "postprocess/postprocess.h"

namespace {

using namespace tavrin;

// Deterministic pseudo-French words built from syllables.
std::string made_up_word(unsigned seed) {
  static const char* const syllables[] = {"ra", "lo", "mi", "ten", "bou", "ver", "cla", "nor", "pi", "sta",
                                          "gre", "dan", "fo", "lu", "cer", "mon", "ti", "zal", "que", "bri"};
  std::string word;
  unsigned x = seed * 2654435761u + 12345u;
  const unsigned parts = 2 + x % 2;
  for (unsigned i = 0; i < parts; ++i) {
    word += syllables[x % 20];
    x = x * 1103515245u + 12345u;
    x ^= x >> 13;
  }
  return word;
}

// prefix followed by the number (appending keeps g++ 12's -Wrestrict false alarm away).
std::string numbered(std::string prefix, unsigned n) {
  prefix += std::to_string(n);
  return prefix;
}

std::vector<DictionaryEntry> user_dictionary() {
  std::vector<DictionaryEntry> entries;
  for (unsigned i = 0; i < 500; ++i) {
    DictionaryEntry e;
    e.id = numbered("user-", i);
    e.phrase = made_up_word(i);
    if (i % 3 == 0) {
      e.phrase += ' ';
      e.phrase += made_up_word(i + 1000);
    }
    e.replacement = numbered("Terme", i);
    e.case_sensitive = i % 10 == 0;
    entries.push_back(std::move(e));
  }
  // A few that occur in the dictation below.
  entries[1].phrase = "gpt";
  entries[1].replacement = "GPT-4";
  entries[2].phrase = "Marie";
  entries[2].replacement = "Marie Dupont";
  entries[2].case_sensitive = true;
  return entries;
}

std::vector<Snippet> snippet_list() {
  std::vector<Snippet> snippets;
  for (unsigned i = 0; i < 100; ++i) {
    Snippet s;
    s.id = numbered("snippet-", i);
    s.cue = made_up_word(i + 5000);
    s.cue += ' ';
    s.cue += made_up_word(i + 6000);
    if (i % 4 == 0) s.aliases = {made_up_word(i + 7000), "alias " + made_up_word(i + 8000)};
    s.content = numbered("Contenu du snippet ", i);
    s.content += ", avec du texte.";
    snippets.push_back(std::move(s));
  }
  snippets[7].cue = "signature";
  snippets[7].content = "Cordialement, Marie";
  return snippets;
}

// 60 words of dictation with fillers, a repeat, number words, spelling slips, a built-in
// correction and a trailing snippet command.
const char* const kDictation =
    "euh bonjour, je je voulais vous dire que la réunion de demain est déplacée à quatorze "
    "heures. du coup on va revoir la roadmap et le fichier jey son du projet avec vingt-deux "
    "points à valider. c est important, j ai besoin de vos retours sur gpt avant la fin de la "
    "semaine. merci d'avance et à bientot, insère signature";

std::string long_text() {
  // 2,000 words: the dictation's sentences repeated, without the final command.
  const std::string sentence =
      "euh bonjour à tous, je je voulais vous dire que la réunion de demain est déplacée à quatorze "
      "heures. du coup on va revoir la roadmap et le fichier jey son du projet avec vingt-deux "
      "points à valider. c est important, j ai besoin de vos retours sur gpt avant la fin de la "
      "semaine. ";
  std::string text;
  std::size_t words = 0;
  while (words < 2000) {
    for (std::size_t pos = 0; pos < sentence.size() && words < 2000;) {
      const std::size_t end = sentence.find(' ', pos);
      text.append(sentence, pos, end + 1 - pos);
      pos = end + 1;
      ++words;
    }
  }
  return text;
}

const Transforms kEveryTransform{true, true, true, true, true};

void BM_ChainDictation(benchmark::State& state) {
  const auto corrections = merge_builtin_corrections("all", user_dictionary());
  const auto snippets = snippet_list();
  const std::string text = kDictation;
  for (auto _ : state) {
    benchmark::DoNotOptimize(postprocess_transcript(text, kEveryTransform, snippets, corrections));
  }
}
BENCHMARK(BM_ChainDictation)->Unit(benchmark::kMicrosecond);

void BM_ChainLongText(benchmark::State& state) {
  const auto corrections = merge_builtin_corrections("all", user_dictionary());
  const auto snippets = snippet_list();
  const std::string text = long_text();
  for (auto _ : state) {
    benchmark::DoNotOptimize(postprocess_transcript(text, kEveryTransform, snippets, corrections));
  }
}
BENCHMARK(BM_ChainLongText)->Unit(benchmark::kMicrosecond);

void BM_TransformsDictation(benchmark::State& state) {
  const std::string text = kDictation;
  for (auto _ : state) benchmark::DoNotOptimize(apply_transforms(text, kEveryTransform));
}
BENCHMARK(BM_TransformsDictation)->Unit(benchmark::kMicrosecond);

void BM_SnippetsDictation(benchmark::State& state) {
  const auto snippets = snippet_list();
  const std::string text = apply_transforms(kDictation, kEveryTransform);
  for (auto _ : state) benchmark::DoNotOptimize(expand_snippets(text, snippets));
}
BENCHMARK(BM_SnippetsDictation)->Unit(benchmark::kMicrosecond);

void BM_DictionaryDictation(benchmark::State& state) {
  const auto corrections = merge_builtin_corrections("all", user_dictionary());
  const std::string text = apply_transforms(kDictation, kEveryTransform);
  for (auto _ : state) benchmark::DoNotOptimize(apply_dictionary(text, corrections));
}
BENCHMARK(BM_DictionaryDictation)->Unit(benchmark::kMicrosecond);

void BM_MergeAndPrompt(benchmark::State& state) {
  const auto user = user_dictionary();
  for (auto _ : state) {
    const auto merged = merge_builtin_corrections("all", user);
    benchmark::DoNotOptimize(build_initial_prompt("all", merged, false));
  }
}
BENCHMARK(BM_MergeAndPrompt)->Unit(benchmark::kMicrosecond);

}  // namespace
