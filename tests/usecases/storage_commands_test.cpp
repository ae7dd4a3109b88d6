// Guards the store's transforms and data-folder commands.
#include <gtest/gtest.h>

#include "storage/settings_json.h"
#include "storage/settings_store.h"
#include "storage/storage_fixture.h"
#include "store_app.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using testing::exec_sql;
using testing::query_text;
using testing::StoreApp;

// --- transforms ------------------------------------------------------------------------

TEST(TransformsCommandsTest, NewDatabaseAnswersTheDefaults) {
  StoreApp app;
  EXPECT_EQ(app.call("get_transforms").json,
            R"({"removeFiller":false,"autoPunctuation":true,"capitalizeSentences":true,"fixSpelling":false,"formatNumbers":false})");
}

TEST(TransformsCommandsTest, UpdateRewritesAllFiveRowsEveryTimeWithoutEvents) {
  StoreApp app;
  Json flags = to_json(Transforms{});
  flags["extra"] = "ignored";
  ASSERT_TRUE(app.call("update_transforms", {{"transforms", flags}}).resolved);
  EXPECT_EQ(query_text(*app.db, "SELECT COUNT(*) || ' ' || MIN(updated_at) FROM settings"),
            "5 " + now_utc_timestamp(app.fx.time));
  app.fx.time.advance(3s);
  ASSERT_TRUE(app.call("update_transforms", {{"transforms", flags}}).resolved);
  EXPECT_EQ(query_text(*app.db, "SELECT COUNT(*) || ' ' || MIN(updated_at) FROM settings"),
            "5 " + now_utc_timestamp(app.fx.time));

  auto as_array = app.call("update_transforms", {{"transforms", Json::array({true, false, false, true, true})}});
  ASSERT_TRUE(as_array.resolved) << as_array.json;
  EXPECT_EQ(app.call("get_transforms").json,
            R"({"removeFiller":true,"autoPunctuation":false,"capitalizeSentences":false,"fixSpelling":true,"formatNumbers":true})");
  EXPECT_EQ(load_transforms(*app.db).value(), (Transforms{true, false, false, true, true}));
  EXPECT_TRUE(app.fx.framework.events().empty());
}

TEST(TransformsCommandsTest, UnreadableFlagsAreRefused) {
  struct Case {
    Json value;
    const char* fragment;
  };
  Json no_fix = to_json(Transforms{});
  no_fix.erase("fixSpelling");
  Json as_text = to_json(Transforms{});
  as_text["autoPunctuation"] = "true";
  Json as_number = to_json(Transforms{});
  as_number["autoPunctuation"] = 1;
  const Case cases[] = {
      {no_fix, "missing field `fixSpelling`"},
      {Json::object(), "missing field `removeFiller`"},
      {as_text, "string \"true\""},
      {as_number, "integer `1`"},
      {Json::array({true, true, true, true}), "invalid length 4, expected struct Transforms with 5 elements"},
      {Json::array({true, true, true, true, true, true}), "invalid length"},
      {Json(true), "struct Transforms"},
  };
  StoreApp app;
  for (const auto& c : cases) {
    auto answer = app.call("update_transforms", {{"transforms", c.value}});
    EXPECT_FALSE(answer.resolved);
    EXPECT_NE(answer.error().find(c.fragment), std::string::npos) << answer.error();
  }
  EXPECT_EQ(query_text(*app.db, "SELECT COUNT(*) FROM settings"), "0");
}

TEST(TransformsCommandsTest, FailedThirdWriteKeepsTheMemoryCopy) {
  StoreApp app;
  exec_sql(*app.db, "CREATE TRIGGER refuse BEFORE INSERT ON settings WHEN NEW.key = 'transform_capitalize_sentences' "
                    "BEGIN SELECT RAISE(ABORT, 'locked'); END");
  auto answer = app.call("update_transforms", {{"transforms", to_json(Transforms{true, false, false, true, true})}});
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.error(), "Database error: locked");
  EXPECT_EQ(load_transforms(*app.db).value(), (Transforms{true, false, true, false, false}));
  EXPECT_EQ(app.call("get_transforms").value(), to_json(Transforms{}));
}

TEST(DataDirCommandTest, AnswersTheDataFolderPath) {
  StoreApp app;
  auto answer = app.call("get_app_data_dir");
  ASSERT_TRUE(answer.resolved);
  EXPECT_EQ(answer.value(), app.home.data_dir().string());
  // It does not wait for the runtime lock.
  auto guard = app.fx.runtime->lock();
  EXPECT_TRUE(app.call("get_app_data_dir").resolved);
}

}  // namespace
}  // namespace tavrin
