// Guards the initial prompt built from the vocabulary profile and the dictionary.
#include "postprocess/initial_prompt.h"

#include <gtest/gtest.h>

#include "base/unicode_text_icu.h"
#include "postprocess/builtin_corrections.h"

namespace tavrin {
namespace {

DictionaryEntry entry(std::string phrase, std::string replacement) {
  DictionaryEntry e;
  e.phrase = std::move(phrase);
  e.replacement = std::move(replacement);
  return e;
}

// prefix followed by the number (built by appending, which keeps g++ 12 quiet).
std::string numbered(std::string prefix, std::size_t n) {
  prefix += std::to_string(n);
  return prefix;
}

std::size_t count(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t pos = haystack.find(needle); pos != std::string::npos; pos = haystack.find(needle, pos + 1)) ++n;
  return n;
}

std::string prompt_for(const std::string& profile, const std::vector<DictionaryEntry>& user = {},
                       bool verbatim = false) {
  return build_initial_prompt(profile, merge_builtin_corrections(profile, user), verbatim);
}

TEST(VocabularyProfileFromName, ExactNamesOnly) {
  EXPECT_EQ(vocabulary_profile_from_name("tech"), VocabularyProfile::Tech);
  EXPECT_EQ(vocabulary_profile_from_name("business"), VocabularyProfile::Business);
  EXPECT_EQ(vocabulary_profile_from_name("marketing"), VocabularyProfile::Marketing);
  EXPECT_EQ(vocabulary_profile_from_name("sales"), VocabularyProfile::Sales);
  EXPECT_EQ(vocabulary_profile_from_name("product"), VocabularyProfile::Product);
  EXPECT_EQ(vocabulary_profile_from_name("all"), VocabularyProfile::All);
  for (const char* other : {"general", "", "Tech", "ALL", " tech", "autre"}) {
    EXPECT_EQ(vocabulary_profile_from_name(other), VocabularyProfile::General) << other;
  }
}

TEST(PushPromptTerm, Rules) {
  std::vector<std::string> terms;
  push_prompt_term(terms, "  API \n");
  push_prompt_term(terms, "api");                            // same ignoring case
  push_prompt_term(terms, "   ");                            // empty after trimming
  push_prompt_term(terms, std::string(41, 'x'));             // too long
  push_prompt_term(terms, std::string(40, 'y'));             // exactly 40
  push_prompt_term(terms, std::string("a\0b", 3));           // NUL
  push_prompt_term(terms, "ÉTÉ");
  push_prompt_term(terms, "été");                            // Unicode lower-casing
  push_prompt_term(terms, std::string(20, 'z') + "éééééééééééééééééééé");  // 40 characters, 60 bytes
  ASSERT_EQ(terms.size(), 4u);
  EXPECT_EQ(terms[0], "API");
  EXPECT_EQ(terms[1], std::string(40, 'y'));
  EXPECT_EQ(terms[2], "ÉTÉ");
  while (terms.size() < kPromptMaxTerms) push_prompt_term(terms, numbered("t", terms.size()));
  push_prompt_term(terms, "plus");
  EXPECT_EQ(terms.size(), kPromptMaxTerms);
}

TEST(BuildInitialPrompt, GeneralHeaderAndUnknownProfiles) {
  const std::string general = build_initial_prompt("general", {}, false);
  EXPECT_EQ(general,
            "Transcription en francais general, technique et business. Garder le vocabulaire metier exact : "
            "logiciel, application, raccourci, microphone, transcription, enregistrement, dictée, texte, SaaS, "
            "startup, roadmap, KPI, ROI, CRM, SEO, CTA, API, dashboard.");
  EXPECT_EQ(build_initial_prompt("Tech", {}, false), general);
  EXPECT_EQ(build_initial_prompt("n'importe quoi", {}, false), general);
}

TEST(BuildInitialPrompt, VerbatimHeader) {
  const std::string prompt = build_initial_prompt("tech", {}, true);
  const std::string header =
      "Transcription en francais mot a mot. Conserver les hesitations euh, heu, hum, hm, les repetitions et les "
      "mots parasites exactement comme prononces.";
  EXPECT_EQ(text::char_count(header), 147u);
  EXPECT_EQ(prompt.rfind(header + " Garder le vocabulaire metier exact : logiciel, ", 0), 0u);
}

TEST(BuildInitialPrompt, MarketingWithoutUserEntries) {
  const std::string prompt = prompt_for("marketing");
  EXPECT_EQ(text::char_count(prompt), 774u);
  EXPECT_EQ(prompt,
            "Transcription en francais marketing. Garder le vocabulaire metier exact : logiciel, application, "
            "raccourci, microphone, transcription, enregistrement, dictée, texte, SaaS, startup, roadmap, KPI, ROI, "
            "CRM, SEO, CTA, API, dashboard, SEA, landing page, funnel, lead magnet, copywriting, newsletter, "
            "conversion rate, A/B test, tracking, retargeting, persona, brand awareness, vos tâches. Corrections de "
            "reconnaissance : si vous entendez \"votage\", ecrire \"vos tâches\"; si vous entendez \"vos tach\", "
            "ecrire \"vos tâches\"; si vous entendez \"séo\", ecrire \"SEO\"; si vous entendez \"s e o\", ecrire "
            "\"SEO\"; si vous entendez \"cétéa\", ecrire \"CTA\"; si vous entendez \"c t a\", ecrire \"CTA\"; si "
            "vous entendez \"copy writing\", ecrire \"copywriting\"; si vous entendez \"a b test\", ecrire \"A/B "
            "test\".");
}

TEST(BuildInitialPrompt, GeneralIsRebuiltUnderTheBudget) {
  for (bool verbatim : {false, true}) {
    const std::string prompt = prompt_for("general", {}, verbatim);
    EXPECT_EQ(text::char_count(prompt), 896u);
    // The rebuild always uses the description header.
    EXPECT_EQ(prompt.rfind("Transcription en francais general, technique et business. Garder", 0), 0u);
    EXPECT_NE(prompt.find(", vos tâches. Corrections de reconnaissance : "), std::string::npos);
    EXPECT_EQ(count(prompt, "si vous entendez"), 10u);
    EXPECT_NE(prompt.find("si vous entendez \"front end\", ecrire \"frontend\"."), std::string::npos);
    EXPECT_EQ(prompt.back(), '.');
  }
}

TEST(BuildInitialPrompt, AllProfileFillsTheTermsAndKeepsOnePair) {
  const std::string prompt = prompt_for("all", {entry("chat gpt", "ChatGPT")});
  EXPECT_EQ(count(prompt, "si vous entendez"), 1u);
  EXPECT_NE(prompt.find(" Corrections de reconnaissance : si vous entendez \"jey son\", ecrire \"JSON\"."),
            std::string::npos);
  EXPECT_NE(prompt.find(", SEA. Corrections"), std::string::npos);
  EXPECT_EQ(prompt.find("ChatGPT"), std::string::npos);
  EXPECT_EQ(prompt.find("landing page"), std::string::npos);
}

TEST(BuildInitialPrompt, PairRules) {
  std::vector<DictionaryEntry> entries = {
      entry("pull request", "pull request"),          // equal: term, no pair
      entry("sdk", "SDK"),                            // equal ignoring ASCII case
      entry(std::string(37, 'p'), "long phrase"),     // phrase too long for a pair
      entry("ok phrase", std::string(49, 'r')),       // replacement too long for a pair
      entry("mots", std::string(41, 'w')),            // no term (41), pair allowed (<= 48)
      entry("  chat gpt ", " ChatGPT "),              // trimmed
      entry("CHAT GPT", "chatgpt"),                   // pair differs only in letter case: dropped
      entry("", "vide"),                              // term only
  };
  const std::string prompt = build_initial_prompt("general", entries, false);
  EXPECT_NE(prompt.find(", pull request, SDK, long phrase, "), std::string::npos);
  EXPECT_EQ(prompt.find("\"pull request\""), std::string::npos);
  EXPECT_EQ(prompt.find("\"sdk\""), std::string::npos);
  EXPECT_EQ(prompt.find(std::string(37, 'p')), std::string::npos);
  EXPECT_EQ(prompt.find("\"ok phrase\""), std::string::npos);
  EXPECT_NE(prompt.find("si vous entendez \"mots\", ecrire \"" + std::string(41, 'w') + "\""), std::string::npos);
  EXPECT_EQ(prompt.find(", " + std::string(41, 'w') + ","), std::string::npos);
  EXPECT_NE(prompt.find("si vous entendez \"chat gpt\", ecrire \"ChatGPT\""), std::string::npos);
  EXPECT_EQ(count(prompt, "ecrire \"ChatGPT\""), 1u);
  EXPECT_EQ(prompt.find("CHAT GPT"), std::string::npos);
  EXPECT_NE(prompt.find(", vide."), std::string::npos);
}

TEST(BuildInitialPrompt, AtMostFourteenPairsAndNeverOverBudget) {
  std::vector<DictionaryEntry> entries;
  for (int i = 0; i < 40; ++i) entries.push_back(entry(numbered("heard", i), numbered(std::string(30, static_cast<char>('a' + i % 26)), i)));
  const std::string prompt = build_initial_prompt("general", entries, true);
  EXPECT_LE(text::char_count(prompt), kPromptMaxChars);
  EXPECT_LE(count(prompt, "si vous entendez"), kPromptMaxPairs);
  EXPECT_EQ(prompt.back(), '.');
  EXPECT_EQ(prompt.find('\0'), std::string::npos);
}

TEST(BuildInitialPrompt, RebuildLeavesOutAnEmptyCorrectionSection) {
  // Long terms fill the budget so that no pair fits afterwards.
  std::vector<DictionaryEntry> entries;
  for (int i = 0; i < 32; ++i) entries.push_back(entry(numbered("h", i), numbered(std::string(38, static_cast<char>('a' + i % 26)), i)));
  const std::string prompt = build_initial_prompt("general", entries, false);
  EXPECT_LE(text::char_count(prompt), kPromptMaxChars);
  EXPECT_EQ(prompt.find("Corrections"), std::string::npos);
  EXPECT_EQ(prompt.back(), '.');
}

}  // namespace
}  // namespace tavrin
