// Guards that an operation of several statements stops at the first one the file refuses: with
// the file taken by another connection before any of its statements, it waits once, not once
// per statement, and reports the failure (or falls back to the copy read earlier).
#include <gtest/gtest.h>

#include <fstream>

#include "app/shell_commands.h"
#include "dictation/usage_rows.h"
#include "storage/library_copy.h"
#include "storage/pending_rows.h"
#include "storage/settings_json.h"
#include "storage/settings_store.h"
#include "storage/storage_fixture.h"
#include "storage/usage_store.h"
#include "support/test_support.h"
#include "usecases/storage_commands.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing::CapturedLog;
using testing::ConnectionWatch;
using testing::FakeApp;
using testing::FileHolder;
using testing::TempHome;
using testing::exec_sql;
using testing::kNewYearNoon;

// A data folder with a real database file holding one row of each kind, the copies of the
// dictionary and snippets read as at start-up, and the store's commands.
struct LockedEnv {
  TempHome home;
  FakeApp fx;
  std::shared_ptr<CapturedLog> log = CapturedLog::install();
  fs::path path = home.data_dir() / "tavrin.db";
  std::shared_ptr<Database> db;

  LockedEnv() {
    fx.time.set_now(kNewYearNoon);
    db = open_database(path).value();
    exec_sql(*db, "PRAGMA synchronous = OFF");  // many small files: their durability is not under test
    exec_sql(*db, "BEGIN");
    exec_sql(*db, "INSERT INTO dictionary_entries VALUES ('d1', 'tavrine', 'Tavrin', 0, 't', 't')");
    exec_sql(*db, "INSERT INTO snippets VALUES ('s1', 'sig', '[]', 'Regards', 't', 't')");
    exec_sql(*db, "INSERT INTO transcript_history VALUES ('t1', 'hello', 1, 100, '2025-01-01T11:00:00Z')");
    exec_sql(*db, "INSERT INTO usage_events VALUES ('u1', 'transcription_done', 1, 100, NULL, '2025-01-01T11:00:00Z')");
    exec_sql(*db, "INSERT INTO usage_events VALUES ('u2', 'error', 0, 0, 'no_audio', '2025-01-01T11:30:00Z')");
    exec_sql(*db, "COMMIT");
    (void)read_library(*db);
    register_state_commands(fx.dispatcher);
    register_storage_commands(fx.dispatcher);
    AppRuntime rt;
    rt.db = db;
    fx.make_runtime(std::move(rt));
  }
  ~LockedEnv() { log->uninstall(); }

  std::string copies() const {
    const StoreMemory& memory = db->memory();
    return std::string(memory.dictionary ? "dictionary kept" : "dictionary dropped") +
           (memory.snippets ? ", snippets kept" : ", snippets dropped");
  }
  std::string command(const std::string& name, Json payload = Json::object()) {
    testing::Answer answer = fx.call(name, std::move(payload));
    return (answer.resolved ? std::string("resolved") : answer.error()) + "; " + copies();
  }
};

std::string status_text(const Status& status) { return status.ok() ? "ok" : status.error().display(); }

struct Operation {
  const char* name;
  std::function<void(LockedEnv&)> prepare;  // before the watch, unlocked
  std::function<std::string(LockedEnv&)> run;  // what the caller can see of the outcome
};

std::vector<Operation> operations() {
  auto nothing = [](LockedEnv&) {};
  return {
      {"the dictation's dictionary and snippets, without copies",
       [](LockedEnv& env) {
         env.db->memory().dictionary.reset();
         env.db->memory().snippets.reset();
       },
       [](LockedEnv& env) {
         Library library = read_library(*env.db);
         return std::to_string(library.entries.size()) + " entries, " + std::to_string(library.snippets.size()) +
                " snippets, " + library.problem.value_or("no problem");
       }},
      {"the dictation's dictionary and snippets, with copies", nothing,
       [](LockedEnv& env) {
         Library library = read_library(*env.db);
         return std::to_string(library.entries.size()) + " entries, " + std::to_string(library.snippets.size()) +
                " snippets, " + library.problem.value_or("no problem") +
                (env.log->contains("using the copy read earlier") ? ", from the copy" : "");
       }},
      {"the copies read again after a change", nothing,
       [](LockedEnv& env) {
         refresh_library_copy(*env.db);
         return env.copies();
       }},
      {"the usage statistics", nothing,
       [](LockedEnv& env) {
         auto stats = load_usage_stats(*env.db, env.fx.time);
         return stats ? to_json_text(to_json(*stats)) : stats.error().display();
       }},
      {"a dictation's rows with the statistics", nothing,
       [](LockedEnv& env) {
         RecordResult recorded =
             record_usage_row(env.fx.app, env.db, make_transcription_row("bonjour", 1, 100, env.fx.time), true);
         return status_text(recorded.saved) + (recorded.stats ? ", with statistics" : ", without statistics") +
                ", " + std::to_string(env.db->memory().pending.size()) + " pending";
       }},
      {"the settings saved", nothing,
       [](LockedEnv& env) { return status_text(save_settings(*env.db, default_settings(), env.fx.time)); }},
      {"the transforms saved", nothing,
       [](LockedEnv& env) { return status_text(save_transforms(*env.db, Transforms{}, env.fx.time)); }},
      {"the settings file imported",
       [](LockedEnv& env) {
         std::ofstream(env.home.data_dir() / "config.toml", std::ios::binary)
             << "hotkey = \"ctrl+alt+d\"\nhotkeyMode = \"toggle\"\nlanguage = \"en\"\ninsertionMode = \"direct\"\n"
                "sttBackend = \"whisper_local\"\nautostart = false\nmaxRecordingSecs = 60\nclipboardRestoreMs = 500\n"
                "appLanguage = \"en\"\nvocabularyProfile = \"all\"\n";
       },
       [](LockedEnv& env) {
         import_toml_settings(*env.db, env.fx.time);
         if (env.log->contains("Failed to save the settings imported")) return "the save failed";
         return env.log->contains("importing from TOML") ? "imported" : "left alone";
       }},
      {"get_usage_stats", nothing, [](LockedEnv& env) { return env.command("get_usage_stats"); }},
      {"get_recent_transcripts", nothing, [](LockedEnv& env) { return env.command("get_recent_transcripts"); }},
      {"delete_recent_transcript", nothing,
       [](LockedEnv& env) { return env.command("delete_recent_transcript", {{"id", "t1"}}); }},
      {"upsert_dictionary_entry", nothing,
       [](LockedEnv& env) {
         return env.command("upsert_dictionary_entry",
                            {{"entry", {{"id", "d2"}, {"phrase", "a"}, {"replacement", "b"}, {"caseSensitive", false}}}});
       }},
      {"delete_snippet", nothing, [](LockedEnv& env) { return env.command("delete_snippet", {{"id", "s1"}}); }},
      {"update_transforms", nothing,
       [](LockedEnv& env) { return env.command("update_transforms", {{"transforms", to_json(Transforms{})}}); }},
  };
}

TEST(LockedReadsTest, EachOperationWaitsOnceForALockedFileAndReportsIt) {
  for (const Operation& op : operations()) {
    int statements = 0;
    std::string unlocked;
    {
      LockedEnv env;
      op.prepare(env);
      ConnectionWatch watch(*env.db);
      unlocked = op.run(env);
      statements = watch.statements();
      EXPECT_EQ(watch.busy_waits(), 0) << op.name;
    }
    ASSERT_GT(statements, 0) << op.name;
    int locked_runs = 0;
    // The file is taken before each statement in turn; one inside our own transaction cannot be.
    for (int at = 1; at <= statements; ++at) {
      LockedEnv env;
      op.prepare(env);
      FileHolder holder(env.path);
      std::string locked;
      int waits = 0;
      {
        ConnectionWatch watch(*env.db, &holder, at);
        locked = op.run(env);
        waits = watch.busy_waits();
        if (watch.taken_at() == 0) continue;
      }
      ++locked_runs;
      EXPECT_EQ(waits, 1) << op.name << ", taken before statement " << at << " of " << statements << ": " << locked;
      EXPECT_NE(locked, unlocked) << op.name << ", taken before statement " << at << ": the failure went unnoticed";
    }
    EXPECT_GT(locked_runs, 0) << op.name;
  }
}

TEST(LockedReadsTest, WhatALockedFileLeavesBehind) {
  {
    LockedEnv env;
    env.db->memory().dictionary.reset();
    env.db->memory().snippets.reset();
    FileHolder holder(env.path);
    ASSERT_TRUE(holder.take());
    ConnectionWatch watch(*env.db);
    Library library = read_library(*env.db);
    EXPECT_TRUE(library.entries.empty());
    EXPECT_TRUE(library.snippets.empty());
    EXPECT_EQ(library.problem, "Database error: database is locked");
    EXPECT_EQ(watch.statements(), 1);
  }
  {
    LockedEnv env;
    FileHolder holder(env.path);
    ASSERT_TRUE(holder.take());
    ConnectionWatch watch(*env.db);
    Library library = read_library(*env.db);
    EXPECT_EQ(library.entries.size(), 1u);
    EXPECT_EQ(library.snippets.size(), 1u);
    EXPECT_FALSE(library.problem);
    EXPECT_TRUE(env.log->contains("Failed to load snippets: Database error: database is locked; using the copy read "
                                  "earlier"));
  }
  {
    // The write is kept for later; the statistics it did not change are not read.
    LockedEnv env;
    FileHolder holder(env.path);
    ASSERT_TRUE(holder.take());
    ConnectionWatch watch(*env.db);
    RecordResult recorded =
        record_usage_row(env.fx.app, env.db, make_transcription_row("bonjour", 1, 100, env.fx.time), true);
    EXPECT_EQ(status_text(recorded.saved), "Database error: database is locked");
    EXPECT_FALSE(recorded.stats);
    EXPECT_EQ(env.db->memory().pending.size(), 1u);
    EXPECT_EQ(watch.statements(), 1);
  }
  {
    LockedEnv env;
    FileHolder holder(env.path);
    ASSERT_TRUE(holder.take());
    ConnectionWatch watch(*env.db);
    auto stats = load_usage_stats(*env.db, env.fx.time);
    ASSERT_FALSE(stats.ok());
    EXPECT_EQ(stats.error().display(), "Database error: database is locked");
    EXPECT_EQ(watch.statements(), 1);
  }
}

// A query's own failure is not the file refusing: the totals still fall back to 0.
TEST(LockedReadsTest, AnOverflowingTotalIsZeroAndTheLoadGoesOn) {
  LockedEnv env;
  exec_sql(*env.db, "INSERT INTO usage_events VALUES ('u3', 'transcription_done', 9223372036854775807, 1, NULL, "
                    "'2025-01-01T11:40:00Z')");
  auto stats = load_usage_stats(*env.db, env.fx.time);
  ASSERT_TRUE(stats.ok()) << stats.error().display();
  EXPECT_EQ(stats->total_sessions, 2);
  EXPECT_EQ(stats->total_words, 0);
  EXPECT_EQ(stats->total_duration_ms, 101);
  EXPECT_EQ(stats->recent_errors.size(), 1u);
}

}  // namespace
}  // namespace tavrin
