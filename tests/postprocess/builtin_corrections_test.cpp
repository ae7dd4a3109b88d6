// Guards the built-in phonetic corrections per vocabulary profile.
#include "postprocess/builtin_corrections.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

DictionaryEntry user(std::string phrase, std::string replacement = "x") {
  DictionaryEntry e;
  e.id = "u-" + phrase;
  e.phrase = std::move(phrase);
  e.replacement = std::move(replacement);
  return e;
}

std::vector<std::string> phrases(const std::vector<DictionaryEntry>& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.phrase);
  return out;
}

TEST(BuiltinCorrections, TableShape) {
  const auto table = builtin_phonetic_corrections();
  ASSERT_EQ(table.size(), 65u);
  int per_tag[6] = {};
  for (const auto& row : table) per_tag[static_cast<int>(row.tag)]++;
  EXPECT_EQ(per_tag[0], 2);
  EXPECT_EQ(per_tag[1], 23);
  EXPECT_EQ(per_tag[2], 11);
  EXPECT_EQ(per_tag[3], 10);
  EXPECT_EQ(per_tag[4], 9);
  EXPECT_EQ(per_tag[5], 10);
  EXPECT_EQ(table[28].heard, "ère au aille");
  EXPECT_EQ(table[64].written, "OKR");
}

TEST(MergeBuiltinCorrections, SelectionPerProfile) {
  const struct {
    const char* profile;
    std::size_t count;
  } cases[] = {{"all", 65}, {"general", 25}, {"tech", 25}, {"business", 13}, {"marketing", 12},
               {"sales", 11}, {"product", 12}, {"Sales", 25}, {"", 25}};
  for (const auto& c : cases) EXPECT_EQ(merge_builtin_corrections(c.profile, {}).size(), c.count) << c.profile;

  const auto all = merge_builtin_corrections("all", {});
  EXPECT_EQ(all[0].id, "builtin:tech:jey son");
  EXPECT_EQ(all[0].phrase, "jey son");
  EXPECT_EQ(all[0].replacement, "JSON");
  EXPECT_FALSE(all[0].case_sensitive);
  EXPECT_TRUE(all[0].created_at.empty());
  EXPECT_TRUE(all[0].updated_at.empty());
  EXPECT_EQ(all[23].id, "builtin:general:votage");

  const auto general = merge_builtin_corrections("general", {});
  EXPECT_EQ(general.front().phrase, "jey son");
  EXPECT_EQ(general.back().phrase, "vos tach");

  const auto sales = phrases(merge_builtin_corrections("sales", {}));
  const std::vector<std::string> expected = {"votage", "vos tach", "c r m", "pipeline", "closing", "upsell",
                                             "up sell", "cross sell", "follow up", "cold email", "sales deck"};
  EXPECT_EQ(sales, expected);
}

TEST(MergeBuiltinCorrections, UserEntriesOverrideAndFollow) {
  const std::vector<DictionaryEntry> users = {user("  JEY SON  ", "Jason"), user(""), user("mot"), user("mot")};
  const auto merged = merge_builtin_corrections("tech", users);
  ASSERT_EQ(merged.size(), 24u + 4u);
  EXPECT_EQ(merged[0].phrase, "jay son");  // row 1 dropped, row 2 stays
  // User entries follow unchanged, empty phrases and duplicates included.
  for (std::size_t i = 0; i < users.size(); ++i) EXPECT_EQ(merged[24 + i], users[i]);
}

TEST(MergeBuiltinCorrections, OnlyAsciiLettersIgnoreCase) {
  EXPECT_EQ(merge_builtin_corrections("marketing", {user("SÉO")}).size(), 12u + 1u);
  const auto dropped = merge_builtin_corrections("marketing", {user("Séo")});
  EXPECT_EQ(dropped.size(), 11u + 1u);
  for (const auto& e : dropped) EXPECT_NE(e.id, "builtin:marketing:séo");
}

TEST(MergeBuiltinCorrections, BuiltinEntriesAreRecognised) {
  const auto merged = merge_builtin_corrections("tech", {user("a")});
  EXPECT_TRUE(is_builtin_correction(merged.front()));
  EXPECT_FALSE(is_builtin_correction(merged.back()));
}

}  // namespace
}  // namespace tavrin
