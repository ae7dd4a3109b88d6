// Guards the snippet, dictionary, history and usage-statistics commands of the store.
#include <gtest/gtest.h>

#include "base/utf8.h"
#include "storage/dictionary_store.h"
#include "storage/full_disk_vfs.h"
#include "storage/history_store.h"
#include "storage/pending_rows.h"
#include "storage/snippet_store.h"
#include "storage/storage_fixture.h"
#include "storage/usage_store.h"
#include "store_app.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::exec_sql;
using testing::query_text;
using testing::StoreApp;
using testing::kNewYearsEveNoon;

// --- snippets --------------------------------------------------------------------------

TEST(SnippetStoreTest, UpsertInsertsThenReplacesTextsButKeepsCreation) {
  StoreApp app;
  app.fx.time.set_now(kNewYearsEveNoon);
  EXPECT_EQ(app.call("get_snippets").json, "[]");

  auto a = app.call("upsert_snippet", {{"snippet", {{"id", "s1"}, {"cue", "sig"}, {"content", "Regards"}}}});
  ASSERT_TRUE(a.resolved) << a.json;
  EXPECT_EQ(query_text(*app.db, "SELECT aliases || ' ' || created_at || ' ' || updated_at FROM snippets"),
            "[] 2024-12-31T12:00:00Z 2024-12-31T12:00:00Z");
  EXPECT_EQ(app.call("get_snippets").json,
            R"([{"id":"s1","cue":"sig","aliases":[],"content":"Regards","createdAt":"2024-12-31T12:00:00Z",)"
            R"("updatedAt":"2024-12-31T12:00:00Z"}])");

  app.fx.time.advance(90s);
  Json changed = {{"id", "s1"},          {"cue", "sign"}, {"aliases", {"signature", "caf\xC3\xA9 \"x\""}},
                  {"content", "Best"},   {"createdAt", "2020-01-01T00:00:00Z"},
                  {"updatedAt", "ignored"}};
  ASSERT_TRUE(app.call("upsert_snippet", {{"snippet", changed}}).resolved);
  EXPECT_EQ(query_text(*app.db, "SELECT aliases FROM snippets"), "[\"signature\",\"caf\xC3\xA9 \\\"x\\\"\"]");
  auto list = app.call("get_snippets").value();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["cue"], "sign");
  EXPECT_EQ(list[0]["aliases"], Json({"signature", "caf\xC3\xA9 \"x\""}));
  EXPECT_EQ(list[0]["content"], "Best");
  EXPECT_EQ(list[0]["createdAt"], "2024-12-31T12:00:00Z");
  EXPECT_EQ(list[0]["updatedAt"], "2024-12-31T12:01:30Z");
}

TEST(SnippetStoreTest, NewestFirstAndCallerCreationTextStoredAsIs) {
  StoreApp app;
  app.fx.time.set_now(kNewYearsEveNoon);
  ASSERT_TRUE(app.call("upsert_snippet", {{"snippet", Json::array({"old", "o", Json::array(), "x"})}}).resolved);
  app.fx.time.advance(1s);
  ASSERT_TRUE(app.call("upsert_snippet", {{"snippet", {{"id", "new"}, {"cue", "n"}, {"content", "y"}}}}).resolved);
  ASSERT_TRUE(
      app.call("upsert_snippet", {{"snippet", {{"id", "blank"}, {"cue", ""}, {"content", ""}, {"createdAt", " "}}}})
          .resolved);
  auto list = app.call("get_snippets").value();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["id"], "new");
  EXPECT_EQ(list[1]["id"], "old");
  EXPECT_EQ(list[2]["id"], "blank");
  EXPECT_EQ(list[2]["createdAt"], " ");
}

TEST(SnippetStoreTest, UnreadableArgumentsWriteNothing) {
  StoreApp app;
  const Json bad[] = {
      {{"id", "s"}, {"cue", "c"}, {"content", "x"}, {"aliases", {1}}},
      {{"id", "s"}, {"cue", "c"}, {"content", nullptr}},
      {{"id", "s"}, {"cue", "c"}, {"content", "x"}, {"createdAt", nullptr}},
      Json::array({"s", "c", Json::array()}),
      Json::array({"s", "c", Json::array(), "x", "", "", "extra"}),
      Json("s"),
  };
  for (const auto& snippet : bad) {
    auto answer = app.call("upsert_snippet", {{"snippet", snippet}});
    EXPECT_FALSE(answer.resolved) << snippet;
    EXPECT_NE(answer.error().find("invalid args `snippet`"), std::string::npos) << answer.error();
  }
  EXPECT_NE(app.call("upsert_snippet", {{"snippet", Json("s")}}).error().find("struct Snippet"), std::string::npos);
  EXPECT_EQ(query_text(*app.db, "SELECT COUNT(*) FROM snippets"), "0");
}

// Text that is not UTF-8 could be written but never listed again (and one such alias would
// empty the whole alias list): every command refuses it before writing anything.
TEST(StoresTest, TextsThatAreNotUtf8AreRefusedBeforeAnythingIsWritten) {
  StoreApp app;
  const std::string bad = "caf\xE9";  // Latin-1, not UTF-8
  struct Case {
    const char* command;
    Json payload;
  };
  const Case cases[] = {
      {"upsert_snippet", {{"snippet", {{"id", "s"}, {"cue", bad}, {"content", "x"}}}}},
      {"upsert_snippet", {{"snippet", {{"id", "s"}, {"cue", "c"}, {"content", "x"}, {"aliases", {"ok", bad}}}}}},
      {"upsert_snippet", {{"snippet", {{"id", "s"}, {"cue", "c"}, {"content", bad}}}}},
      {"upsert_dictionary_entry", {{"entry", {{"id", "d"}, {"phrase", bad}, {"replacement", "r"}}}}},
      {"upsert_dictionary_entry", {{"entry", {{"id", bad}, {"phrase", "p"}, {"replacement", "r"}}}}},
      {"delete_snippet", {{"id", bad}}},
  };
  for (const auto& c : cases) {
    auto answer = app.call(c.command, c.payload);
    EXPECT_FALSE(answer.resolved) << c.command << " " << to_json_text(c.payload);
    EXPECT_NE(answer.error().find("expected a string of valid UTF-8"), std::string::npos) << answer.error();
    EXPECT_TRUE(is_valid_utf8(answer.error())) << answer.error();
  }
  EXPECT_EQ(query_text(*app.db, "SELECT COUNT(*) FROM snippets"), "0");
  EXPECT_EQ(query_text(*app.db, "SELECT COUNT(*) FROM dictionary_entries"), "0");
}

TEST(SnippetStoreTest, DeleteAnswersNullForAnyId) {
  StoreApp app;
  ASSERT_TRUE(app.call("upsert_snippet", {{"snippet", {{"id", "s1"}, {"cue", "c"}, {"content", "x"}}}}).resolved);
  EXPECT_EQ(app.call("delete_snippet", {{"id", "missing"}}).json, "null");
  EXPECT_EQ(query_text(*app.db, "SELECT COUNT(*) FROM snippets"), "1");
  EXPECT_EQ(app.call("delete_snippet", {{"id", "s1"}}).json, "null");
  EXPECT_EQ(query_text(*app.db, "SELECT COUNT(*) FROM snippets"), "0");
  EXPECT_FALSE(app.call("delete_snippet", {{"id", 5}}).resolved);
}

// --- dictionary ------------------------------------------------------------------------

TEST(DictionaryStoreTest, UpsertKeepsCreationAndOrdersNewestFirst) {
  StoreApp app;
  app.fx.time.set_now(kNewYearsEveNoon);
  EXPECT_EQ(app.call("get_dictionary_entries").json, "[]");
  Json entry = {{"id", "d1"}, {"phrase", "tavern"}, {"replacement", "Tavrin"}, {"caseSensitive", false}};
  ASSERT_TRUE(app.call("upsert_dictionary_entry", {{"entry", entry}}).resolved);
  EXPECT_EQ(app.call("get_dictionary_entries").json,
            R"([{"id":"d1","phrase":"tavern","replacement":"Tavrin","caseSensitive":false,)"
            R"("createdAt":"2024-12-31T12:00:00Z","updatedAt":"2024-12-31T12:00:00Z"}])");
  EXPECT_EQ(query_text(*app.db, "SELECT case_sensitive FROM dictionary_entries"), "0");

  app.fx.time.advance(10s);
  entry = {{"id", "d1"}, {"phrase", "Tav"}, {"replacement", "T"}, {"caseSensitive", true},
           {"createdAt", "2030-01-01T00:00:00Z"}, {"extra", 1}};
  ASSERT_TRUE(app.call("upsert_dictionary_entry", {{"entry", entry}}).resolved);
  ASSERT_TRUE(app.call("upsert_dictionary_entry",
                       {{"entry", {{"id", "d0"}, {"phrase", ""}, {"replacement", "r"}, {"caseSensitive", false},
                                   {"createdAt", "2000-01-01T00:00:00Z"}}}})
                  .resolved);
  auto list = app.call("get_dictionary_entries").value();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], "d1");
  EXPECT_EQ(list[0]["phrase"], "Tav");
  EXPECT_EQ(list[0]["caseSensitive"], true);
  EXPECT_EQ(list[0]["createdAt"], "2024-12-31T12:00:00Z");
  EXPECT_EQ(list[0]["updatedAt"], "2024-12-31T12:00:10Z");
  EXPECT_EQ(list[1]["id"], "d0");
  EXPECT_EQ(list[1]["phrase"], "");
  EXPECT_EQ(query_text(*app.db, "SELECT case_sensitive FROM dictionary_entries WHERE id = 'd1'"), "1");
}

TEST(DictionaryStoreTest, ArgumentErrorsAndDeletes) {
  StoreApp app;
  auto answer = app.call("upsert_dictionary_entry", {{"entry", {{"id", "d"}, {"phrase", "p"}, {"replacement", "r"}}}});
  EXPECT_FALSE(answer.resolved);
  EXPECT_NE(answer.error().find("missing field `caseSensitive`"), std::string::npos) << answer.error();
  answer = app.call("upsert_dictionary_entry",
                    {{"entry", {{"id", "d"}, {"phrase", "p"}, {"replacement", "r"}, {"caseSensitive", 1}}}});
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(query_text(*app.db, "SELECT COUNT(*) FROM dictionary_entries"), "0");
  EXPECT_EQ(app.call("delete_dictionary_entry", {{"id", "nope"}}).json, "null");
}

TEST(DictionaryStoreTest, DatabaseFailureIsTheDisplayText) {
  StoreApp app;
  exec_sql(*app.db, "DROP TABLE dictionary_entries");
  auto answer = app.call("get_dictionary_entries");
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.error().rfind("Database error: no such table: dictionary_entries", 0), 0u) << answer.error();
}

// --- history ---------------------------------------------------------------------------

struct HistoryApp : StoreApp {
  std::atomic<int> tooltip_updates{0};
  HistoryApp() {
    fx.app.update_tray_tooltip = [this](SharedRuntime::Guard&) { ++tooltip_updates; };
    fx.app.refresh_overlay = [this](SharedRuntime::Guard&) { ++tooltip_updates; };
  }
  void add(const std::string& id, const std::string& text, const std::string& created) {
    ASSERT_TRUE(execute(*db, "INSERT INTO transcript_history VALUES (?1, ?2, 2, 100, ?3)", {id, text, created}).ok());
  }
  void set_last(std::optional<std::string> text) { fx.runtime->lock()->state.last_transcript = std::move(text); }
  std::optional<std::string> last() { return fx.runtime->lock()->state.last_transcript; }
  std::vector<std::string> event_names() {
    std::vector<std::string> names;
    for (const auto& e : fx.framework.events()) names.push_back(e.name + "=" + e.payload);
    return names;
  }
};

TEST(HistoryTest, TenNewestFirstAndUnreadableRowsSkipped) {
  HistoryApp app;
  EXPECT_EQ(app.call("get_recent_transcripts").json, "[]");
  for (int i = 0; i < 12; ++i) {
    app.add("h" + std::to_string(i), "text " + std::to_string(i), fmt::format("2024-12-{:02}T10:00:00Z", i + 1));
  }
  ASSERT_TRUE(execute(*app.db, "INSERT INTO transcript_history VALUES ('neg', 'n', -3, -5, '2024-11-01T00:00:00Z')").ok());
  auto list = app.call("get_recent_transcripts").value();
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(list[0]["id"], "h11");
  EXPECT_EQ(list[9]["id"], "h2");
  EXPECT_EQ(to_json_text(list[0]),
            R"({"id":"h11","text":"text 11","wordCount":2,"durationMs":100,"createdAt":"2024-12-12T10:00:00Z"})");

  exec_sql(*app.db, "UPDATE transcript_history SET word_count = 'many' WHERE id = 'h10'");
  EXPECT_EQ(app.call("get_recent_transcripts").value().size(), 9u);  // the limit applies in the database

  exec_sql(*app.db, "DELETE FROM transcript_history WHERE id LIKE 'h%'");
  EXPECT_EQ(app.call("get_recent_transcripts").json,
            R"([{"id":"neg","text":"n","wordCount":-3,"durationMs":-5,"createdAt":"2024-11-01T00:00:00Z"}])");
}

TEST(HistoryTest, DeletingTheLastTranscriptClearsItAndAnnouncesOnlyTheState) {
  struct Case {
    const char* name;
    const char* id;                        // row to delete
    std::optional<std::string> last;       // last transcript before
    std::optional<std::string> last_after;
    bool state_changed;
  };
  const Case cases[] = {
      {"the shown transcript", "new", "hello world", std::nullopt, true},
      {"another transcript", "other", "hello world", "hello world", false},
      {"older row with the same text", "old", "hello world", std::nullopt, true},
      {"missing id, nothing shown", "missing", std::nullopt, std::nullopt, true},
      {"missing id, something shown", "missing", "hello world", "hello world", false},
  };
  for (const auto& c : cases) {
    HistoryApp app;
    app.add("old", "hello world", "2024-12-01T00:00:00Z");
    app.add("other", "something else", "2024-12-02T00:00:00Z");
    app.add("new", "hello world", "2024-12-03T00:00:00Z");
    app.set_last(c.last);
    auto answer = app.call("delete_recent_transcript", {{"id", c.id}});
    ASSERT_TRUE(answer.resolved) << c.name << answer.json;
    EXPECT_EQ(answer.json, "null");
    EXPECT_EQ(app.last(), c.last_after) << c.name;
    std::vector<std::string> expected;
    if (c.state_changed) {
      expected.push_back("state-changed=" +
                         to_json_text(to_json(AppState{AppStatus::Idle, c.last_after, std::nullopt})));
    }
    expected.push_back("transcript-history-updated=null");
    EXPECT_EQ(app.event_names(), expected) << c.name;
    EXPECT_EQ(app.tooltip_updates, 0) << c.name;
    EXPECT_EQ(query_text(*app.db, std::string("SELECT COUNT(*) FROM transcript_history WHERE id = '") + c.id + "'"),
              "0");
  }
}

TEST(HistoryTest, ClearingEmptiesTheTableAndAlwaysAnnouncesBoth) {
  for (std::optional<std::string> last : {std::optional<std::string>("text"), std::optional<std::string>()}) {
    HistoryApp app;
    ManualTime& time = app.fx.time;
    app.add("a", "text", "2024-12-01T00:00:00Z");
    ASSERT_TRUE(record_transcription(*app.db, "one two three", 3, 1200, time).ok());
    ASSERT_TRUE(record_error_event(*app.db, "microphone_silence", time).ok());
    const std::string stats_before = app.call("get_usage_stats").json;
    app.set_last(last);
    ASSERT_EQ(app.call("clear_transcript_history").json, "null");
    EXPECT_EQ(app.last(), std::nullopt);
    EXPECT_EQ(app.event_names(),
              (std::vector<std::string>{R"(state-changed={"status":"idle","lastTranscript":null,"errorMessage":null})",
                                        "transcript-history-cleared=null"}));
    EXPECT_EQ(query_text(*app.db, "SELECT COUNT(*) FROM transcript_history"), "0");
    EXPECT_EQ(app.call("get_usage_stats").json, stats_before);
    EXPECT_EQ(app.tooltip_updates, 0);
  }
}

TEST(HistoryTest, FailingDeleteSendsNothingAndKeepsTheLastTranscript) {
  HistoryApp app;
  app.add("a", "text", "2024-12-01T00:00:00Z");
  app.set_last("text");
  exec_sql(*app.db, "CREATE TRIGGER keep BEFORE DELETE ON transcript_history BEGIN SELECT RAISE(ABORT, 'read-only'); END");
  auto one = app.call("delete_recent_transcript", {{"id", "a"}});
  EXPECT_FALSE(one.resolved);
  EXPECT_EQ(one.error(), "Database error: read-only");
  auto all = app.call("clear_transcript_history");
  EXPECT_FALSE(all.resolved);
  EXPECT_EQ(all.error(), "Database error: read-only");
  EXPECT_EQ(app.last(), "text");
  EXPECT_TRUE(app.event_names().empty());
}

// Dictations the database could not take wait in memory and in the recovery file: clearing the
// history, or deleting one of them, must not let the next write or the next start bring them back.
TEST(HistoryTest, ClearingOrDeletingAlsoDropsTheTranscriptsStillWaitingToBeWritten) {
  for (const bool clear_all : {true, false}) {
    SCOPED_TRACE(clear_all ? "clear_transcript_history" : "delete_recent_transcript");
    testing::FullDiskVfs vfs;
    HistoryApp app;
    const fs::path path = app.home.data_dir() / "tavrin.db";
    auto db = open_database(path).value();
    app.fx.runtime->lock()->db = db;
    vfs.set_full(true);
    UsageRow kept = make_transcription_row("à garder", 2, 100, app.fx.time);
    UsageRow secret = make_transcription_row("secret", 1, 100, app.fx.time);
    {
      auto conn = db->lock();
      (void)save_usage_rows(*conn, kept);
      (void)save_usage_rows(*conn, make_error_row("microphone_silence", app.fx.time));
      (void)save_usage_rows(*conn, secret);
    }
    ASSERT_EQ(read_recovery_file(recovery_file_for(path)).value().size(), 3u);
    vfs.set_full(false);  // room again, before the retry comes
    app.set_last("secret");
    auto answer = clear_all ? app.call("clear_transcript_history")
                            : app.call("delete_recent_transcript", {{"id", secret.history_id}});
    ASSERT_TRUE(answer.resolved) << answer.json;
    EXPECT_EQ(app.last(), std::nullopt);

    // The recovery file no longer holds what was dropped; the usage rows stay for the statistics.
    auto in_file = read_recovery_file(recovery_file_for(path));
    ASSERT_TRUE(in_file.ok()) << in_file.error().display();
    ASSERT_EQ(in_file->size(), 3u);
    for (const auto& row : *in_file) EXPECT_NE(row.text, "secret");
    // The next start writes what is left.
    db.reset();
    app.fx.runtime->lock()->db.reset();
    db = open_database(path).value();
    recover_unsaved_rows(*db);
    EXPECT_EQ(query_text(*db, "SELECT COALESCE(group_concat(text), '') FROM transcript_history"),
              clear_all ? "" : "à garder");
    EXPECT_EQ(query_text(*db, "SELECT COUNT(*) || ' ' || SUM(word_count) FROM usage_events"), "3 3");
    EXPECT_FALSE(fs::exists(recovery_file_for(path)));
  }

  // Within the run, the timed write of the waiting rows drops them too.
  testing::FullDiskVfs vfs;
  HistoryApp app;
  auto db = open_database(app.home.data_dir() / "tavrin.db").value();
  app.fx.runtime->lock()->db = db;
  vfs.set_full(true);
  (void)save_usage_rows(*db->lock(), make_transcription_row("effacé", 1, 100, app.fx.time));
  vfs.set_full(false);
  ASSERT_TRUE(app.call("clear_transcript_history").resolved);
  EXPECT_EQ(save_usage_rows(*db->lock(), std::nullopt).written, 1u);
  EXPECT_EQ(query_text(*db, "SELECT COUNT(*) FROM transcript_history"), "0");
  EXPECT_EQ(query_text(*db, "SELECT COUNT(*) FROM usage_events WHERE event_type = 'transcription_done'"), "1");
}

// --- usage statistics ------------------------------------------------------------------

TEST(UsageStatsTest, EmptyTableGivesZerosAndEmptyLists) {
  StoreApp app;
  EXPECT_EQ(app.call("get_usage_stats").json,
            R"({"totalSessions":0,"totalWords":0,"totalDurationMs":0,"recentErrors":[],"wordsPerDay":[]})");
}

TEST(UsageStatsTest, ListStatementThatCannotBePreparedFailsTheLoad) {
  StoreApp app;
  exec_sql(*app.db, "DROP TABLE usage_events");
  auto answer = app.call("get_usage_stats");
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.error().rfind("Database error: no such table: usage_events", 0), 0u) << answer.error();
}

}  // namespace
}  // namespace tavrin
