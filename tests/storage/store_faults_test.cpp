// Guards what the store does when the database fails: rows kept and written later in order,
// the recovery file across a restart, files that are not ours left untouched, reads that fail
// never taken for empty lists, and commands that answer while another program holds the file.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "app/shell_commands.h"
#include "full_disk_vfs.h"
#include "storage/dictionary_store.h"
#include "storage/history_store.h"
#include "storage/library_copy.h"
#include "storage/pending_rows.h"
#include "storage/settings_store.h"
#include "storage/snippet_store.h"
#include "storage/usage_store.h"
#include "storage_fixture.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::CapturedLog;
using testing::FakeApp;
using testing::FullDiskVfs;
using testing::TempHome;
using testing::exec_sql;
using testing::query_text;

constexpr uint64_t kNoon = 1735732800000;  // 2025-01-01T12:00:00Z

std::string sha256_of(const fs::path& path) {
  std::string command = "sha256sum '" + path.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "<no sha256sum>";
  char buffer[128] = {};
  std::string out = fgets(buffer, sizeof buffer, pipe) ? std::string(buffer, 64) : std::string();
  pclose(pipe);
  return out;
}

// A file written by SQLite itself, without our open_database.
void raw_sqlite(const fs::path& path, const std::string& sql) {
  fs::create_directories(path.parent_path());
  sqlite3* handle = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &handle), SQLITE_OK);
  char* message = nullptr;
  const int rc = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &message);
  const std::string text = message ? message : "";
  sqlite3_free(message);
  sqlite3_close(handle);
  ASSERT_EQ(rc, SQLITE_OK) << text;
}

// Our tables as a version from before the stamp made them (snippets without aliases).
const char* kUnstampedOurs =
    "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at TEXT NOT NULL);"
    "CREATE TABLE snippets (id TEXT PRIMARY KEY, cue TEXT NOT NULL, content TEXT NOT NULL, created_at TEXT NOT NULL,"
    " updated_at TEXT NOT NULL);"
    "CREATE TABLE transcript_history (id TEXT PRIMARY KEY, text TEXT NOT NULL, word_count INTEGER NOT NULL DEFAULT 0,"
    " duration_ms INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL);"
    "INSERT INTO settings VALUES ('language', 'en', '2024-01-01T00:00:00Z');";

int64_t count(Database& db, const std::string& sql) { return std::stoll(query_text(db, sql)); }

// --- whose file it is ----------------------------------------------------------------------

TEST(DatabaseOwnershipTest, FilesThatAreNotOursAreRefusedByNameAndLeftByteIdentical) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* reason;
  };
  const Case cases[] = {
      {"another program's database",
       [](const fs::path& p) { raw_sqlite(p, "CREATE TABLE accounts (id INTEGER, owner TEXT); INSERT INTO accounts VALUES (1, 'x');"); },
       "holds the table accounts of another program"},
      {"our table names with other columns",
       [](const fs::path& p) { raw_sqlite(p, "CREATE TABLE settings (name TEXT, data BLOB);"); },
       "its table settings has other columns (data, name)"},
      {"another application id",
       [](const fs::path& p) { raw_sqlite(p, "PRAGMA application_id = 1234; CREATE TABLE t (a);"); },
       "belongs to another application (application id 0x4d2)"},
      {"a newer schema version",
       [](const fs::path& p) {
         raw_sqlite(p, std::string(kUnstampedOurs) + "PRAGMA application_id = " + std::to_string(kApplicationId) +
                           "; PRAGMA user_version = 7;");
       },
       "newer version of Tavrin (schema version 7, this version knows 1)"},
      {"garbage",
       [](const fs::path& p) {
         fs::create_directories(p.parent_path());
         std::ofstream(p, std::ios::binary) << std::string(5000, '\x5a');
       },
       "file is not a database"},
      {"a truncated database",
       [](const fs::path& p) {
         raw_sqlite(p, "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at TEXT NOT NULL);"
                       "CREATE TABLE big (x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
                       " INSERT INTO big SELECT randomblob(200) FROM n;");
         fs::resize_file(p, 1500);
       },
       ""},
  };
  for (const auto& c : cases) {
    TempHome home;
    const fs::path path = home.data_dir() / "tavrin.db";
    c.make(path);
    const std::string before = sha256_of(path);
    const auto size = fs::file_size(path);
    auto db = open_database(path);
    ASSERT_FALSE(db.ok()) << c.name;
    EXPECT_EQ(db.error().kind(), ErrorKind::Database) << c.name;
    const std::string text = db.error().display();
    EXPECT_NE(text.find(path.string()), std::string::npos) << c.name << ": " << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << c.name << ": " << text;
    EXPECT_NE(text.find("left unchanged"), std::string::npos) << c.name << ": " << text;
    EXPECT_EQ(sha256_of(path), before) << c.name;
    EXPECT_EQ(fs::file_size(path), size) << c.name;
    EXPECT_FALSE(fs::exists(recovery_file_for(path))) << c.name;
  }
}

TEST(DatabaseOwnershipTest, NewAndFormerFilesAreStampedAndKeepTheirRows) {
  TempHome home;
  const fs::path fresh = home.dir.path() / "fresh" / "tavrin.db";
  auto db = open_database(fresh);
  ASSERT_TRUE(db.ok()) << db.error().display();
  EXPECT_EQ(query_text(**db, "PRAGMA application_id"), std::to_string(kApplicationId));
  EXPECT_EQ(query_text(**db, "PRAGMA user_version"), "1");

  // A file of an earlier version: no stamp, some of our tables, snippets before its aliases.
  const fs::path former = home.dir.path() / "former" / "tavrin.db";
  raw_sqlite(former, kUnstampedOurs);
  auto old = open_database(former);
  ASSERT_TRUE(old.ok()) << old.error().display();
  EXPECT_EQ(query_text(**old, "PRAGMA application_id"), std::to_string(kApplicationId));
  EXPECT_EQ(query_text(**old, "SELECT value FROM settings WHERE key = 'language'"), "en");
  EXPECT_EQ(query_text(**old, "SELECT COUNT(*) FROM pragma_table_info('snippets') WHERE name = 'aliases'"), "1");
  EXPECT_EQ(query_text(**old, "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'table'"), "5");
  old->reset();
  auto again = open_database(former);  // stamped now: opens as ours
  ASSERT_TRUE(again.ok()) << again.error().display();
}

// --- rows kept when a write fails ------------------------------------------------------------

struct PendingTest : ::testing::Test {
  FullDiskVfs vfs;
  TempHome home;
  FakeApp fx;
  std::shared_ptr<CapturedLog> log = CapturedLog::install();
  fs::path path = home.data_dir() / "tavrin.db";
  std::shared_ptr<Database> db;

  PendingTest() {
    fx.time.set_now(kNoon);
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

TEST_F(PendingTest, RecoveryFileCarriesTheRowsAcrossARestart) {
  vfs.set_full(true);
  (void)record("avant l'arrêt");
  const UsageRow kept = db->memory().pending.front();
  keep_unsaved_rows_for_next_start(*db);
  fx.runtime.reset();
  db.reset();  // the program ends with the disk still full
  ASSERT_TRUE(fs::exists(recovery_file_for(path)));

  vfs.set_full(false);
  open();
  recover_unsaved_rows(*db);
  EXPECT_EQ(history(), "avant l'arrêt@2025-01-01T12:00:00Z");
  EXPECT_EQ(query_text(*db, "SELECT id FROM transcript_history"), kept.history_id);
  EXPECT_EQ(query_text(*db, "SELECT id FROM usage_events"), kept.usage_id);
  EXPECT_FALSE(fs::exists(recovery_file_for(path)));

  // Imported twice (a crash after the write, before the file went): still one row each.
  ASSERT_TRUE(write_recovery_file(recovery_file_for(path), {kept}).ok());
  recover_unsaved_rows(*db);
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM transcript_history"), 1);
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM usage_events"), 1);
}

TEST_F(PendingTest, UnreadableRecoveryFileIsSetAsideNotOverwritten) {
  std::ofstream(recovery_file_for(path)) << "{\"rows\": [{\"kind\": \"transcription\"}]}";
  recover_unsaved_rows(*db);
  fs::path aside = recovery_file_for(path);
  aside += ".unreadable";
  EXPECT_TRUE(fs::exists(aside));
  EXPECT_FALSE(fs::exists(recovery_file_for(path)));
  EXPECT_TRUE(log->contains("Unsaved rows could not be read"));
}

// --- reads that fail -------------------------------------------------------------------------

TEST(LibraryCopyTest, FailedReadGivesTheLastGoodCopyOrTheProblemNeverASilentEmptyList) {
  auto log = CapturedLog::install();
  auto db = testing::memory_db();
  ManualTime time(kNoon);
  ASSERT_TRUE(upsert_dictionary_entry(*db, DictionaryEntry{"d1", "tavrine", "Tavrin", false, "", ""}, time).ok());
  ASSERT_TRUE(upsert_snippet(*db, Snippet{"s1", "signature", {"sig"}, "Cordialement", "", ""}, time).ok());
  Library first = read_library(*db);
  ASSERT_EQ(first.entries.size(), 1u);
  EXPECT_FALSE(first.problem);

  exec_sql(*db, "ALTER TABLE dictionary_entries RENAME TO gone");
  Library second = read_library(*db);
  EXPECT_EQ(second.entries, first.entries);
  EXPECT_FALSE(second.problem);
  EXPECT_TRUE(log->contains("Failed to load dictionary entries: Database error: no such table: dictionary_entries"));

  refresh_library_copy(*db);  // after a change: no outdated copy stands in
  Library third = read_library(*db);
  EXPECT_TRUE(third.entries.empty());
  ASSERT_TRUE(third.problem);
  EXPECT_NE(third.problem->find("no such table: dictionary_entries"), std::string::npos);
  EXPECT_EQ(third.snippets.size(), 1u);
}

TEST(SnippetAliasesTest, UnreadableAliasesAreLoggedWithTheSnippetAndItsCause) {
  auto log = CapturedLog::install();
  auto db = testing::memory_db();
  exec_sql(*db, "INSERT INTO snippets VALUES ('s1', 'cue', '[\"ok\", 3]', 'text', 't', 't')");
  auto snippets = load_snippets(*db);
  ASSERT_TRUE(snippets.ok());
  ASSERT_EQ(snippets->size(), 1u);
  EXPECT_TRUE((*snippets)[0].aliases.empty());
  EXPECT_TRUE(log->contains("The aliases of snippet \"s1\" cannot be read (Settings parse error: the alias list holds "
                            "a value that is not a string)"));
  EXPECT_FALSE(read_aliases("[\"a\"").ok());
  EXPECT_EQ(read_aliases("[\"a\", \"b\"]").value(), (std::vector<std::string>{"a", "b"}));
}

// --- another program holds the file ------------------------------------------------------------

TEST(LockedDatabaseTest, CommandsWithoutTheDatabaseAnswerWhileItWaitsForTheFile) {
  TempHome home;
  const fs::path path = home.data_dir() / "tavrin.db";
  FakeApp fx(FakeApp::Threads::Pool);
  register_state_commands(fx.dispatcher);
  register_storage_commands(fx.dispatcher);
  AppRuntime rt;
  rt.db = open_database(path).value();
  fx.make_runtime(std::move(rt));

  testing::FileHolder other(path);
  ASSERT_TRUE(other.take());

  // Waits for the file (busy timeout) with the database lock held, not the runtime lock.
  auto blocked = fx.call_async("get_recent_transcripts");
  std::this_thread::sleep_for(200ms);  // let it reach the busy wait
  for (const char* command : {"get_app_state", "get_settings", "get_transforms"}) {
    const auto started = std::chrono::steady_clock::now();
    testing::Answer answer = fx.call(command);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(answer.resolved) << command;
    EXPECT_LT(took, 100ms) << command << " took "
                           << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  }
  testing::Answer answer = fx.wait(blocked);
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.error(), "Database error: database is locked");

  other.release();
  EXPECT_TRUE(fx.call("get_recent_transcripts").resolved);
}

TEST(LockedDatabaseTest, DatabaseLockTakenUnderTheRuntimeLockIsABrokenRule) {
  if (!kChecksEnabled) GTEST_SKIP() << "threading checks are off in this build";
  testing::CaughtChecks checks;
  FakeApp fx;
  AppRuntime initial;
  initial.db = testing::memory_db();
  auto runtime = fx.make_runtime(std::move(initial));
  auto rt = runtime->lock();
  EXPECT_ANY_THROW((void)rt->db->lock());
  EXPECT_EQ(checks.rules(), std::vector<std::string>{"the database is used with the runtime lock held"});
}

// --- a real full file system ---------------------------------------------------------------------

// The scenario runs in a child of this program inside a private mount namespace, on a tmpfs
// of a few hundred kilobytes; here only when TAVRIN_FULL_DISK_DIR names that folder.
TEST(RealFullDiskTest, RowsWrittenOnceSpaceIsFreed) {
  const char* dir = std::getenv("TAVRIN_FULL_DISK_DIR");
  if (dir == nullptr) {
    if (geteuid() != 0 || std::system("command -v unshare >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "a private tmpfs needs root and unshare";
    }
    testing::TempDir mount_point;
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    const std::string command = "unshare -m --propagation private sh -c 'mount -t tmpfs -o size=320k tavrin-full " +
                                mount_point.path().string() + " && TAVRIN_FULL_DISK_DIR=" + mount_point.path().string() +
                                " exec " + std::string(self) +
                                " --gtest_filter=RealFullDiskTest.RowsWrittenOnceSpaceIsFreed' >" +
                                (mount_point.path().string() + ".log") + " 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(mount_point.path().string() + ".log");
    std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(mount_point.path().string() + ".log");
    if (output.find("mount: ") != std::string::npos && output.find("permission denied") != std::string::npos) {
      GTEST_SKIP() << "tmpfs cannot be mounted here: " << output;
    }
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return;
  }

  auto log = CapturedLog::install();
  FakeApp fx;
  fx.time.set_now(kNoon);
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

}  // namespace
}  // namespace tavrin
