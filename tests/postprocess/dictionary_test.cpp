// Guards dictionary replacement.
#include "postprocess/dictionary.h"

#include <gtest/gtest.h>

#include "postprocess/builtin_corrections.h"

namespace tavrin {
namespace {

DictionaryEntry entry(std::string phrase, std::string replacement, bool case_sensitive = false) {
  DictionaryEntry e;
  e.phrase = std::move(phrase);
  e.replacement = std::move(replacement);
  e.case_sensitive = case_sensitive;
  return e;
}

struct Case {
  const char* name;
  std::vector<DictionaryEntry> entries;
  std::string input;
  std::string expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DictionaryTable : public ::testing::TestWithParam<Case> {};

TEST_P(DictionaryTable, GivesTheExpectedText) {
  const Case& c = GetParam();
  EXPECT_EQ(apply_dictionary(c.input, c.entries), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, DictionaryTable,
    ::testing::Values(
        Case{"empty_list", {}, "Rien. ", "Rien. "},
        Case{"blank_phrases", {entry("", "x"), entry("  \n", "y", true)}, "a b ", "a b "},
        Case{"ascii_case", {entry("gpt", "GPT-4")}, "Gpt, gPT et gpt", "GPT-4, GPT-4 et GPT-4"},
        Case{"non_ascii_exact", {entry("éric", "Eric")}, "Éric et éric", "Éric et Eric"},
        Case{"inside_words", {entry("chat", "chien")}, "chaton", "chienon"},
        Case{"leftmost_first", {entry("ab", "X"), entry("bcd", "Y")}, "abcd", "Xcd"},
        Case{"longest_at_position", {entry("new", "N"), entry("new york", "NY")}, "new york city", "NY city"},
        Case{"longest_first_in_list_order_free",
             {entry("new york", "NY"), entry("new", "N")}, "new new york", "N NY"},
        Case{"no_rescan", {entry("ia", "IA"), entry("IA", "intelligence artificielle")}, "ia", "IA"},
        Case{"replacement_not_rescanned", {entry("a", "b"), entry("b", "c")}, "ab", "bc"},
        Case{"case_sensitive_after", {entry("ia", "IA"), entry("IA", "I.A.", true)}, "ia", "I.A."},
        Case{"case_sensitive_longest_first",
             {entry("York", "Y", true), entry("New York", "NYC", true)}, "New York, York", "NYC, Y"},
        Case{"case_sensitive_exact_bytes", {entry("Paris", "PARIS", true)}, "paris Paris", "paris PARIS"},
        Case{"case_sensitive_chains", {entry("ab", "cd", true), entry("c", "e", true)}, "ab", "ed"},
        Case{"trailing_space_in_phrase", {entry("net ", "NET ")}, "net net.", "NET net."},
        Case{"empty_replacement_deletes", {entry(" genre", "")}, "c'est genre bien genre", "c'est bien"},
        Case{"ties_to_earlier", {entry("Gpt", "1"), entry("gPt", "2")}, "GPT", "1"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ApplyDictionary, BuiltinCorrectionsNeedWordBoundaries) {
  const auto merged = merge_builtin_corrections("all", {});
  EXPECT_EQ(apply_dictionary("Il a vu ici. ", merged), "Il a vu ici. ");
  EXPECT_EQ(apply_dictionary("Tu iras. ", merged), "Tu iras. ");
  EXPECT_EQ(apply_dictionary("Le u i et le u x. ", merged), "Le UI et le UX. ");
  EXPECT_EQ(apply_dictionary("Un fichier jey son, du dockeur. ", merged), "Un fichier JSON, du Docker. ");
  EXPECT_EQ(apply_dictionary("Le sprinteur. ", merged), "Le sprinteur. ");
  EXPECT_EQ(apply_dictionary("Séo et SÉO. ", merged), "SEO et SÉO. ");
}

TEST(ApplyDictionary, UserEntriesStillMatchInsideWords) {
  const auto merged = merge_builtin_corrections("product", {entry("u i", "<ui>")});
  // The user's phrase replaced the built-in row and keeps substring matching.
  EXPECT_EQ(apply_dictionary("tu iras", merged), "t<ui>ras");
}

TEST(ApplyDictionary, LongerBuiltinBeatsShorterUserPhraseAtTheSamePlace) {
  const auto merged = merge_builtin_corrections("tech", {entry("jey", "J")});
  EXPECT_EQ(apply_dictionary("jey son et jey", merged), "JSON et J");
}

}  // namespace
}  // namespace tavrin
