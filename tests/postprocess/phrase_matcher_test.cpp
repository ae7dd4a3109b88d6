// Guards the phrase matcher used by the corrections and the dictionary.
#include "postprocess/phrase_matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrin {
namespace {

using Phrase = PhraseMatcher::Phrase;

// All matches of one pass, as "start:end:phrase".
std::vector<std::string> scan(const std::vector<Phrase>& phrases, std::string_view text) {
  auto matcher = PhraseMatcher::build(phrases);
  EXPECT_TRUE(matcher.has_value());
  std::vector<std::string> found;
  std::size_t from = 0;
  while (auto m = matcher->find(text, from)) {
    found.push_back(std::to_string(m->start) + ":" + std::to_string(m->end) + ":" + std::to_string(m->phrase));
    from = m->end;
  }
  return found;
}

using V = std::vector<std::string>;

TEST(PhraseMatcher, LeftmostBeforeLongest) {
  EXPECT_EQ(scan({{"ab"}, {"bcd"}}, "abcd"), V({"0:2:0"}));
  EXPECT_EQ(scan({{"bcd"}, {"ab"}}, "abcd"), V({"0:2:1"}));
}

TEST(PhraseMatcher, LongestAtOnePosition) {
  EXPECT_EQ(scan({{"new"}, {"new york"}}, "new york city"), V({"0:8:1"}));
  // A longer phrase that fails part-way leaves the shorter match in force.
  EXPECT_EQ(scan({{"new"}, {"new yorkshire"}}, "new york"), V({"0:3:0"}));
}

TEST(PhraseMatcher, TiesGoToTheEarlierPhrase) {
  EXPECT_EQ(scan({{"Gpt"}, {"gpt"}, {"GPT"}}, "gPt"), V({"0:3:0"}));
}

TEST(PhraseMatcher, AsciiLettersOnlyIgnoreCase) {
  EXPECT_EQ(scan({{"gpt"}}, "Gpt gPT gpt"), V({"0:3:0", "4:7:0", "8:11:0"}));
  EXPECT_EQ(scan({{"éric"}}, "Éric éric ÉRIC"), V({"6:11:0"}));
  // '[' and '{' sit 32 apart from ASCII letters' neighbours: they must not fold.
  EXPECT_EQ(scan({{"["}}, "{["), V({"1:2:0"}));
}

TEST(PhraseMatcher, NoOverlapAndEmptyPhrases) {
  EXPECT_EQ(scan({{"aa"}, {""}}, "aaaaa"), V({"0:2:0", "2:4:0"}));
  EXPECT_EQ(scan({{""}}, "abc"), V({}));
  EXPECT_EQ(scan({}, "abc"), V({}));
}

TEST(PhraseMatcher, WholeWordPhrasesNeedBoundaries) {
  const std::vector<Phrase> phrases = {{"u i", true}};
  EXPECT_EQ(scan(phrases, "tu iras"), V({}));
  EXPECT_EQ(scan(phrases, "vu ici"), V({}));
  EXPECT_EQ(scan(phrases, "u i"), V({"0:3:0"}));
  EXPECT_EQ(scan(phrases, "(u i)"), V({"1:4:0"}));
  // Accented letters and digits are word characters too.
  EXPECT_EQ(scan(phrases, "éu i"), V({}));
  EXPECT_EQ(scan(phrases, "u i2"), V({}));
  // When the longer whole-word phrase fails its boundary, the shorter free one still matches.
  EXPECT_EQ(scan({{"sdk", false}, {"sdkx", true}}, "sdkxy"), V({"0:3:0"}));
  // Same bytes, whole-word first: inside a word the free one wins.
  EXPECT_EQ(scan({{"sdk", true}, {"SDK", false}}, "mysdk sdk"), V({"2:5:1", "6:9:0"}));
}

TEST(PhraseMatcher, CapacityLimit) {
  const std::vector<Phrase> phrases = {{"abcdef"}};
  EXPECT_FALSE(PhraseMatcher::build(phrases, 4).has_value());
  EXPECT_TRUE(PhraseMatcher::build(phrases, 7).has_value());
}

}  // namespace
}  // namespace tavrin
