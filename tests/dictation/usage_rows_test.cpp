// Guards a dictation's rows when the database fails: kept in order, retried on the runtime's
// timers with back-off, announced once written, and written on a real full file system once
// space is freed.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "dictation/usage_rows.h"
#include "storage/database.h"
#include "storage/full_disk_vfs.h"
#include "storage/pending_rows.h"
#include "storage/storage_fixture.h"
#include "storage/usage_store.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::CapturedLog;
using testing::FakeApp;
using testing::FullDiskVfs;
using testing::TempHome;
using testing::query_text;
using testing::kNewYearNoon;

int64_t count(Database& db, const std::string& sql) { return std::stoll(query_text(db, sql)); }

// --- rows kept when a write fails ------------------------------------------------------------

struct PendingTest : ::testing::Test {
  FullDiskVfs vfs;
  TempHome home;
  FakeApp fx;
  std::shared_ptr<CapturedLog> log = CapturedLog::install();
  fs::path path = home.data_dir() / "tavrin.db";
  std::shared_ptr<Database> db;

  PendingTest() {
    fx.time.set_now(kNewYearNoon);
    open();
    AppRuntime rt;
    rt.db = db;
    fx.make_runtime(std::move(rt));
  }
  void open() {
    auto opened = open_database(path);
    if (!opened) throw std::runtime_error(opened.error().display());
    db = std::move(opened).value();
  }
  RecordResult record(const std::string& text) {
    return record_usage_row(fx.app, db, make_transcription_row(text, 1, 100, fx.time), true);
  }
  std::string history() {
    return query_text(*db, "SELECT group_concat(text || '@' || created_at, ',') FROM "
                           "(SELECT text, created_at FROM transcript_history ORDER BY created_at, rowid)");
  }
};

TEST_F(PendingTest, FullDiskKeepsRowsInOrderAndTheRetryWritesThemWithTheirTimes) {
  vfs.set_full(true);
  RecordResult first = record("un");
  ASSERT_FALSE(first.saved.ok());
  EXPECT_EQ(first.saved.error().display(), "Database error: database or disk is full");
  EXPECT_TRUE(log->contains("Failed to save a transcript or usage row: Database error: database or disk is full"));
  fx.time.advance(500ms);
  (void)record_usage_row(fx.app, db, make_error_row("microphone_silence", fx.time), false);
  fx.time.advance(1500ms);  // the first retry (1 s) fails too; the next waits 2 s
  fx.run_until_idle();
  EXPECT_EQ(db->memory().pending.size(), 2u);
  ASSERT_TRUE(fs::exists(recovery_file_for(path)));
  EXPECT_EQ(read_recovery_file(recovery_file_for(path)).value().size(), 2u);

  fx.time.advance(1s);
  vfs.set_full(false);
  fx.framework.clear_events();
  // A later dictation writes the waiting rows first, then its own.
  RecordResult third = record("trois");
  ASSERT_TRUE(third.saved.ok());
  EXPECT_EQ(history(), "un@2025-01-01T12:00:00Z,trois@2025-01-01T12:00:03Z");
  EXPECT_EQ(query_text(*db, "SELECT app_name || '@' || created_at FROM usage_events WHERE event_type = 'error'"),
            "microphone_silence@2025-01-01T12:00:00Z");
  EXPECT_EQ(third.stats->total_sessions, 2);
  EXPECT_TRUE(db->memory().pending.empty());
  EXPECT_FALSE(fs::exists(recovery_file_for(path)));

  // The retry still scheduled finds nothing left and announces nothing.
  fx.time.advance(10s);
  fx.run_until_idle();
  EXPECT_TRUE(fx.framework.events_named("transcript-history-updated").empty());
}

TEST_F(PendingTest, RetryBacksOffAndAnnouncesTheRowsOnceWritten) {
  vfs.set_full(true);
  (void)record("un");
  for (auto wait : {1s, 2s, 4s, 8s}) {
    fx.time.advance(wait - 1ms);
    fx.run_until_idle();
    const int before = vfs.failed_writes();
    fx.time.advance(1ms);
    fx.run_until_idle();
    EXPECT_GT(vfs.failed_writes(), before) << "no retry after " << wait.count() << " s";
  }
  vfs.set_full(false);
  fx.time.advance(16s);
  fx.run_until_idle();
  EXPECT_EQ(history(), "un@2025-01-01T12:00:00Z");
  EXPECT_EQ(fx.framework.events_named("transcript-history-updated").size(), 1u);
  ASSERT_EQ(fx.framework.events_named("stats-updated").size(), 1u);
  EXPECT_EQ(Json::parse(fx.framework.events_named("stats-updated")[0].payload)["totalSessions"], 1);
  EXPECT_TRUE(log->contains("Saved 1 row(s) that could not be written before"));

  const std::pair<unsigned, int64_t> delays[] = {{0, 1000}, {1, 2000}, {5, 32000}, {6, 60000}, {40, 60000}};
  for (auto [attempt, ms] : delays) EXPECT_EQ(unsaved_retry_delay(attempt).count(), ms) << attempt;
}

TEST_F(PendingTest, FailedCommitIsAFailureAndTheRowStaysPending) {
  sqlite3_commit_hook(db->handle(), [](void*) { return 1; }, nullptr);
  RecordResult result = record("un");
  EXPECT_FALSE(result.saved.ok());
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM usage_events"), 0);
  EXPECT_EQ(db->memory().pending.size(), 1u);
  sqlite3_commit_hook(db->handle(), nullptr, nullptr);
  fx.time.advance(1s);
  fx.run_until_idle();
  EXPECT_EQ(history(), "un@2025-01-01T12:00:00Z");
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM usage_events"), 1);
}

// A folder in the way of the recovery file's temporary copy: its creation fails, for root too.
struct RecoveryFileBlocked {
  explicit RecoveryFileBlocked(const fs::path& database) : temp(recovery_file_for(database).string() + ".tmp") {
    fs::create_directory(temp);
  }
  ~RecoveryFileBlocked() { unblock(); }
  void unblock() { fs::remove(temp); }
  fs::path temp;
};

TEST_F(PendingTest, ARecoveryFileThatCouldNotBeWrittenIsWrittenByTheTimedRetry) {
  vfs.set_full(true);
  RecoveryFileBlocked blocked(path);
  ASSERT_FALSE(record("un").saved.ok());
  EXPECT_TRUE(log->contains("Could not keep 1 unsaved row(s) in " + recovery_file_for(path).string()));
  ASSERT_FALSE(fs::exists(recovery_file_for(path)));

  blocked.unblock();  // the file has room again, the database not yet
  fx.time.advance(1s);
  fx.run_until_idle();
  auto in_file = read_recovery_file(recovery_file_for(path));
  ASSERT_TRUE(in_file.ok()) << in_file.error().display();
  EXPECT_EQ(in_file->size(), 1u);
  EXPECT_TRUE(log->contains("Kept 1 unsaved row(s) in " + recovery_file_for(path).string()));
}

// --- a real full file system ---------------------------------------------------------------------

// The scenario runs on a tmpfs of a few hundred kilobytes of its own.
TEST(RealFullDiskTest, RowsWrittenOnceSpaceIsFreed) {
  const char* dir = std::getenv(testing::kSmallTmpfsVariable);
  if (dir == nullptr) return testing::run_on_small_tmpfs("320k");

  auto log = CapturedLog::install();
  FakeApp fx;
  fx.time.set_now(kNewYearNoon);
  const fs::path path = fs::path(dir) / "Tavrin" / "tavrin.db";
  auto db = open_database(path).value();
  // Fill the file system, then dictate.
  const fs::path filler = fs::path(dir) / "filler";
  {
    std::ofstream out(filler, std::ios::binary);
    const std::string block(4096, 'f');
    while (out.write(block.data(), block.size())) {
    }
  }
  const std::string text(2000, 'w');  // a long dictation needs new pages
  RecordResult full = record_usage_row(fx.app, db, make_transcription_row(text, 1, 10, fx.time), false);
  ASSERT_FALSE(full.saved.ok());
  EXPECT_NE(full.saved.error().display().find("full"), std::string::npos) << full.saved.error().display();
  EXPECT_EQ(db->memory().pending.size(), 1u);
  EXPECT_EQ(query_text(*db, "PRAGMA integrity_check"), "ok");

  fs::remove(filler);
  fx.time.advance(1s);
  fx.run_until_idle();
  EXPECT_TRUE(db->memory().pending.empty());
  EXPECT_EQ(query_text(*db, "SELECT created_at FROM transcript_history WHERE length(text) = 2000"),
            "2025-01-01T12:00:00Z");
}

// --- announcements ----------------------------------------------------------------------------

TEST(UsageStatsTest, StatsUpdatedCarriesTheRecord) {
  FakeApp fx;
  UsageStats stats;
  stats.total_sessions = 1;
  stats.words_per_day.push_back({"2024-12-31", 3});
  ASSERT_TRUE(emit_stats_updated(fx.app, stats).ok());
  auto events = fx.framework.events_named("stats-updated");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, to_json_text(to_json(stats)));
}

}  // namespace
}  // namespace tavrin
