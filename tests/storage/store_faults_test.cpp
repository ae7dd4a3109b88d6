// Guards what the store does when the database fails: the recovery file of unsaved rows across
// a restart, files that are not ours left untouched (and the check's copies not left behind),
// writes SQLite undid itself, and reads that fail never taken for empty lists.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>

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
using testing::CapturedLog;
using testing::FullDiskVfs;
using testing::ScopedEnv;
using testing::TempHome;
using testing::exec_sql;
using testing::query_text;
using testing::kNewYearNoon;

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

// A writer killed by SIGKILL after running `sql` on the file, in a child process: what it
// committed in WAL mode stays in the -wal, a transaction it left open stays in a hot -journal.
void killed_writer(const fs::path& path, const std::string& sql) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    sqlite3* handle = nullptr;
    if (sqlite3_open(path.c_str(), &handle) != SQLITE_OK) _exit(2);
    if (sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) _exit(3);
    kill(getpid(), SIGKILL);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer ended with " << status;
}

// Many rows written with a cache of two pages: SQLite writes pages to the file before the commit.
const char* kSpillingRows =
    "PRAGMA cache_size = 2; BEGIN; CREATE TABLE spill (x);"
    " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
    " INSERT INTO spill SELECT randomblob(500) FROM n;";

// A home with a temporary folder (TMPDIR) of its own, where the check's copy can be seen. With
// no room, that folder is immutable while the database opens; nothing when the file system has
// no immutable flag.
struct CheckHome {
  TempHome home;
  fs::path tmp = home.dir.path() / "tmp";
  ScopedEnv tmpdir{"TMPDIR", tmp.string()};
  fs::path path = home.data_dir() / "tavrin.db";
  CheckHome() { fs::create_directories(tmp); }

  std::optional<Result<std::shared_ptr<Database>>> open(bool room) {
    std::optional<testing::ImmutableFile> no_room;
    if (!room && !no_room.emplace(tmp).made) return std::nullopt;
    return open_database(path);
  }
};

// The database file and the files SQLite keeps beside it: name -> sha256, for those that exist.
std::map<std::string, std::string> file_and_side_files(const fs::path& path) {
  std::map<std::string, std::string> found;
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    fs::path file = path;
    file += suffix;
    if (fs::exists(file)) found[file.filename().string()] = sha256_of(file);
  }
  return found;
}

TEST(DatabaseOwnershipTest, RefusedFileWithAHotJournalOrWalKeepsItAndItsSideFilesByteIdentical) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* side_file;
    const char* reason;
  };
  const Case cases[] = {
      // The file itself holds one empty page: its tables are only in the WAL.
      {"another program's tables, only in its WAL",
       [](const fs::path& p) {
         fs::create_directories(p.parent_path());
         killed_writer(p, "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
                          "CREATE TABLE accounts (id INTEGER, owner TEXT); INSERT INTO accounts VALUES (1, 'x');");
       },
       "-wal", "holds the table accounts of another program"},
      {"another application's file in WAL mode, a transaction left open",
       [](const fs::path& p) {
         raw_sqlite(p, "PRAGMA application_id = 1234; PRAGMA journal_mode = WAL; CREATE TABLE t (a);");
         killed_writer(p, std::string("PRAGMA wal_autocheckpoint = 0; INSERT INTO t VALUES (1);") + kSpillingRows);
       },
       "-wal", "belongs to another application (application id 0x4d2)"},
      {"another application's file with a hot journal",
       [](const fs::path& p) {
         raw_sqlite(p, "PRAGMA application_id = 1234; CREATE TABLE t (a); INSERT INTO t VALUES (1);");
         killed_writer(p, kSpillingRows);
       },
       "-journal", "belongs to another application (application id 0x4d2)"},
  };
  // With room for the checked copy, and with none (the temporary folder cannot be made): then
  // the reason is the copy's failure, and the file is still refused untouched.
  for (const bool room : {true, false}) {
    for (const auto& c : cases) {
      const std::string name = std::string(c.name) + (room ? "" : ", no room for a copy");
      CheckHome h;
      const fs::path& path = h.path;
      c.make(path);
      fs::path side = path;
      side += c.side_file;
      ASSERT_TRUE(fs::exists(side)) << name;
      const auto before = file_and_side_files(path);

      auto db = h.open(room);
      if (!db) GTEST_SKIP() << "no immutable flag on this file system";
      ASSERT_FALSE(db->ok()) << name;
      const std::string text = db->error().display();
      if (room) {
        EXPECT_NE(text.find(path.string() + " is not a Tavrin database: "), std::string::npos) << name << ": " << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << name << ": " << text;
      } else {
        EXPECT_NE(text.find(path.string() + " could not be opened as a database (could not make a "
                                            "folder to check a copy of it: "),
                  std::string::npos)
            << name << ": " << text;
      }
      EXPECT_NE(text.find("; it was left unchanged"), std::string::npos) << name << ": " << text;
      EXPECT_EQ(file_and_side_files(path), before) << name;
      if (room) EXPECT_TRUE(fs::is_empty(h.tmp)) << name << ": the checked copy is left behind";
    }
  }
}

TEST(DatabaseOwnershipTest, OurFileWithAHotJournalOrWalOfAKilledWriterOpensWithItsRows) {
  struct Case {
    const char* name;
    std::string writer;
    const char* language;  // the value the recovered file holds
  };
  const Case cases[] = {
      {"a transaction left open with a hot journal",
       std::string(kSpillingRows) + "UPDATE settings SET value = 'fr' WHERE key = 'language';", "en"},
      {"a commit only in the WAL",
       "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
       "UPDATE settings SET value = 'de' WHERE key = 'language';",
       "de"},
  };
  // With room for the checked copy, and with none (the temporary folder cannot be made): our
  // own file opens either way.
  for (const bool room : {true, false}) {
    for (const auto& c : cases) {
      const std::string name = std::string(c.name) + (room ? "" : ", no room for a copy");
      CheckHome h;
      {
        auto db = open_database(h.path);
        ASSERT_TRUE(db.ok()) << db.error().display();
        exec_sql(**db, "INSERT INTO settings VALUES ('language', 'en', '2024-01-01T00:00:00Z')");
      }
      killed_writer(h.path, c.writer);
      ASSERT_GT(file_and_side_files(h.path).size(), 1U) << name << ": nothing was left beside the file";

      auto opened = h.open(room);
      if (!opened) GTEST_SKIP() << "no immutable flag on this file system";
      auto& db = *opened;
      ASSERT_TRUE(db.ok()) << name << ": " << db.error().display();
      EXPECT_EQ(query_text(**db, "SELECT value FROM settings WHERE key = 'language'"), c.language) << name;
      EXPECT_EQ(query_text(**db, "SELECT COUNT(*) FROM sqlite_schema WHERE name = 'spill'"), "0") << name;
      EXPECT_EQ(query_text(**db, "PRAGMA application_id"), std::to_string(kApplicationId)) << name;
      if (room) EXPECT_TRUE(fs::is_empty(h.tmp)) << name << ": the checked copy is left behind";
    }
  }
}

// The folders of the ownership check's copies in `tmp`, each with the files in it.
std::map<std::string, std::vector<std::string>> check_folders(const fs::path& tmp) {
  std::map<std::string, std::vector<std::string>> found;
  for (const auto& entry : fs::directory_iterator(tmp)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("tavrin-check-")) continue;
    auto& files = found[name];
    if (!entry.is_directory() || entry.is_symlink()) continue;
    for (const auto& file : fs::directory_iterator(entry.path())) files.push_back(file.path().filename().string());
    std::sort(files.begin(), files.end());
  }
  return found;
}

// A start killed by SIGKILL during the ownership check, in a child process: as SQLite opens the
// checked copy, made whole by then. Returns the child's process id, reaped.
pid_t killed_during_check(const fs::path& path) {
  const pid_t child = fork();
  if (child == 0) {
    static sqlite3_vfs killing = *sqlite3_vfs_find(nullptr);
    killing.zName = "tavrin-killed-at-check";
    killing.pAppData = sqlite3_vfs_find(nullptr);
    killing.xOpen = [](sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* out) {
      if (name != nullptr && std::string_view(name).find("/tavrin-check-") != std::string_view::npos) {
        kill(getpid(), SIGKILL);
      }
      auto* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
      return real->xOpen(real, name, file, flags, out);
    };
    if (sqlite3_vfs_register(&killing, 1) != SQLITE_OK) _exit(2);
    (void)open_database(path);
    _exit(3);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? child : -1;
}

TEST(DatabaseOwnershipTest, ACopyLeftByAStartKilledDuringTheCheckIsRemovedByTheNextStart) {
  auto log = CapturedLog::install();
  CheckHome h;
  {
    auto db = open_database(h.path);
    ASSERT_TRUE(db.ok()) << db.error().display();
    exec_sql(**db, "INSERT INTO settings VALUES ('language', 'en', '2024-01-01T00:00:00Z')");
  }
  killed_writer(h.path, std::string(kSpillingRows) + "UPDATE settings SET value = 'fr' WHERE key = 'language';");
  const pid_t killed = killed_during_check(h.path);
  ASSERT_GT(killed, 0) << "the start was not killed during the check";
  const auto left = check_folders(h.tmp);
  ASSERT_EQ(left.size(), 1U);
  const std::string copy = left.begin()->first;
  EXPECT_EQ(left.begin()->second, (std::vector<std::string>{"check.db", "check.db-journal"}));
  EXPECT_EQ(fs::status(h.tmp / copy).permissions(), fs::perms::owner_all);

  // Beside it, what a start never removes: a folder of a live process (not this one), one of
  // another user, and a link with our name to a folder elsewhere.
  const std::string dead = std::to_string(killed);
  fs::create_directory(h.tmp / "tavrin-check-1-livepr");
  std::ofstream(h.tmp / "tavrin-check-1-livepr" / "check.db") << "x";
  const bool other_user = [&] {
    fs::create_directory(h.tmp / ("tavrin-check-" + dead + "-otheru"));
    return ::chown((h.tmp / ("tavrin-check-" + dead + "-otheru")).c_str(), 65534, 65534) == 0;
  }();
  const fs::path elsewhere = h.home.dir.path() / "elsewhere";
  fs::create_directory(elsewhere);
  std::ofstream(elsewhere / "check.db") << "x";
  fs::create_directory_symlink(elsewhere, h.tmp / ("tavrin-check-" + dead + "-linked"));

  auto db = open_database(h.path);
  ASSERT_TRUE(db.ok()) << db.error().display();
  EXPECT_EQ(query_text(**db, "SELECT value FROM settings WHERE key = 'language'"), "en");
  auto kept = check_folders(h.tmp);
  EXPECT_EQ(kept.count(copy), 0U) << "the copy of the killed start is left behind";
  EXPECT_TRUE(log->contains("Removed " + (h.tmp / copy).string() + ", a copy left by an earlier ownership check"));
  kept.erase(copy);
  std::vector<std::string> names;
  for (const auto& [name, files] : kept) names.push_back(name);
  std::vector<std::string> expected{"tavrin-check-1-livepr", "tavrin-check-" + dead + "-linked"};
  if (other_user) expected.push_back("tavrin-check-" + dead + "-otheru");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_TRUE(fs::exists(elsewhere / "check.db"));
  EXPECT_TRUE(fs::exists(h.tmp / "tavrin-check-1-livepr" / "check.db"));
}

// The check's copy in a temporary folder of a few dozen kilobytes, on a database too large for it.
TEST(FullTemporaryFolderTest, TheOwnershipCheckSaysTheFolderIsFullAndNamesIt) {
  const char* tmpfs = std::getenv(testing::kSmallTmpfsVariable);
  if (tmpfs == nullptr) return testing::run_on_small_tmpfs("64k");
  auto log = CapturedLog::install();
  const std::string full = std::string("could not copy it to check it: no space left in the temporary folder ") + tmpfs;
  for (const bool ours : {false, true}) {
    TempHome home;  // outside the small file system
    ScopedEnv tmpdir("TMPDIR", tmpfs);
    const fs::path path = home.data_dir() / "tavrin.db";
    if (ours) {
      ASSERT_TRUE(open_database(path).ok());
    } else {
      raw_sqlite(path, "PRAGMA application_id = 1234; CREATE TABLE t (a); INSERT INTO t VALUES (1);");
    }
    killed_writer(path, kSpillingRows);
    ASSERT_GT(fs::file_size(path), 128U * 1024) << "the file fits the temporary folder";
    const auto before = file_and_side_files(path);

    auto db = open_database(path);
    if (ours) {
      ASSERT_TRUE(db.ok()) << db.error().display();
      EXPECT_TRUE(log->contains(path.string() + ": a copy of it could not be checked (" + full +
                                "); it is stamped as a Tavrin database"));
    } else {
      ASSERT_FALSE(db.ok());
      EXPECT_EQ(db.error().display(), "Database error: " + path.string() + " could not be opened as a database (" +
                                          full + "); it was left unchanged");
      EXPECT_EQ(file_and_side_files(path), before);
    }
    EXPECT_TRUE(fs::is_empty(tmpfs)) << "the checked copy is left behind";
  }
}

// --- rows kept when a write fails ------------------------------------------------------------

struct PendingTest : ::testing::Test {
  FullDiskVfs vfs;
  TempHome home;
  ManualTime time{kNewYearNoon};
  std::shared_ptr<CapturedLog> log = CapturedLog::install();
  fs::path path = home.data_dir() / "tavrin.db";
  std::shared_ptr<Database> db;

  PendingTest() { open(); }
  void open() {
    auto opened = open_database(path);
    if (!opened) throw std::runtime_error(opened.error().display());
    db = std::move(opened).value();
  }
  SaveReport save(const std::string& text) {
    auto conn = db->lock();
    return save_usage_rows(*conn, make_transcription_row(text, 1, 100, time));
  }
  std::string history() {
    return query_text(*db, "SELECT group_concat(text || '@' || created_at, ',') FROM "
                           "(SELECT text, created_at FROM transcript_history ORDER BY created_at, rowid)");
  }
};

TEST_F(PendingTest, RecoveryFileCarriesTheRowsAcrossARestart) {
  vfs.set_full(true);
  (void)save("avant l'arrêt");
  const UsageRow kept = db->memory().pending.front();
  keep_unsaved_rows_for_next_start(*db);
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

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(PendingTest, UnreadableRecoveryFilesOfSeveralStartsAreEachKeptUnderANameOfTheirOwn) {
  const fs::path file = recovery_file_for(path);
  const std::string first = "{\"rows\": [{\"kind\": \"transcription\", \"text\": \"premier\"}]}";
  const std::string second = "{\"rows\": [{\"kind\": \"transcription\", \"text\": \"second\"}]}";
  std::ofstream(file) << first;
  recover_unsaved_rows(*db);
  std::ofstream(file) << second;
  recover_unsaved_rows(*db);
  EXPECT_EQ(file_text(file.string() + ".unreadable"), first);
  EXPECT_EQ(file_text(file.string() + ".unreadable-2"), second);
  EXPECT_TRUE(log->contains("the file was kept as " + file.string() + ".unreadable-2"));
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(PendingTest, AnUnreadableRecoveryFileThatCannotBeSetAsideSaysSoAndIsNotWrittenOver) {
  // A database name so long that the set-aside name is longer than a file name may be, for root too.
  const fs::path long_path = home.data_dir() / (std::string(232, 'd') + ".db");
  db.reset();
  db = open_database(long_path).value();
  const fs::path file = recovery_file_for(long_path);
  const std::string unreadable = "{\"rows\": [{\"kind\": \"transcription\"}]}";
  std::ofstream(file) << unreadable;
  recover_unsaved_rows(*db);
  EXPECT_TRUE(log->contains("the file could not be set aside (Settings I/O error: Could not set aside " +
                            file.string() + ": File name too long (os error 36)) and stays as " + file.string()));
  EXPECT_FALSE(log->contains("the file was kept as"));

  vfs.set_full(true);
  SaveReport report = [&] {
    auto conn = db->lock();
    return save_usage_rows(*conn, make_transcription_row("en mémoire", 1, 100, time));
  }();
  EXPECT_FALSE(report.status.ok());
  ASSERT_FALSE(report.kept.ok());  // the rows are in memory only, and the report says so
  EXPECT_EQ(file_text(file), unreadable);
}

// --- writes SQLite undid itself --------------------------------------------------------------

// On a full disk SQLite has rolled the whole transaction back itself by the time the write
// fails: the write fails with the full disk alone, nothing is said of a rollback, the rows are
// as they were, no transaction is left open, and the same write succeeds once there is room.
TEST(FullDiskTest, AWriteSQLiteRolledBackItselfIsNotRolledBackAgain) {
  struct Case {
    const char* name;
    std::function<void(Database&)> before;  // with room
    std::function<Status(Database&)> write;
    const char* logged = nullptr;  // where the full disk is told, when not in the write's error
  };
  ManualTime time(kNewYearNoon);
  Settings changed = default_settings();
  changed.language = "en";
  changed.hotkey = "alt+q";
  const Case cases[] = {
      {"the settings save", [&](Database& db) { ASSERT_TRUE(save_settings(db, default_settings(), time).ok()); },
       [&](Database& db) { return save_settings(db, changed, time); }},
      {"the settings imported from config.toml",
       [](Database&) { std::ofstream(app_data_dir() / "config.toml") << "hotkey = \"alt+q\"\nlanguage = \"en\"\ninsertionMode = \"direct\"\n"
                                                             "sttBackend = \"whisper_local\"\nautostart = false\n"
                                                             "maxRecordingSecs = 60\nclipboardRestoreMs = 500\n";
       },
       [&](Database& db) -> Status {
         import_toml_settings(db, time);
         if (query_text(db, "SELECT COUNT(*) FROM settings") == "12") return {};
         return AppError::other("nothing imported");
       },
       "Failed to save the settings imported from TOML: Database error: database or disk is full"},
      {"a dictation's rows", [&](Database& db) { ASSERT_TRUE(write_usage_row(db, make_error_row("avant", time)).ok()); },
       [&](Database& db) { return write_usage_row(db, make_transcription_row("pendant", 1, 10, time)); }},
  };
  auto rollback_lines = [](const CapturedLog& log) {
    std::vector<std::string> said;
    for (const auto& line : log.lines()) {
      if (line.message.find("roll back") != std::string::npos) said.push_back(line.message);
    }
    return said;
  };
  const std::string rows =
      "SELECT (SELECT group_concat(key || '=' || value) FROM settings) || ' / ' ||"
      " (SELECT COUNT(*) FROM usage_events) || ' / ' || (SELECT COUNT(*) FROM transcript_history)";
  for (const auto& c : cases) {
    FullDiskVfs vfs;
    TempHome home;
    auto db = open_database(home.data_dir() / "tavrin.db").value();
    c.before(*db);
    const std::string kept = query_text(*db, rows);
    auto log = CapturedLog::install();
    vfs.set_full(true);
    Status failed = c.write(*db);
    ASSERT_GT(vfs.failed_writes(), 0) << c.name << ": the write never met the full disk";
    ASSERT_FALSE(failed.ok()) << c.name;
    if (c.logged == nullptr) {
      EXPECT_EQ(failed.error().display(), "Database error: database or disk is full") << c.name;
    } else {
      EXPECT_TRUE(log->contains(c.logged)) << c.name;
    }
    EXPECT_EQ(rollback_lines(*log), std::vector<std::string>{}) << c.name;
    EXPECT_EQ(query_text(*db, rows), kept) << c.name;
    EXPECT_NE(sqlite3_get_autocommit(db->handle()), 0) << c.name << ": a transaction is left open";
    vfs.set_full(false);
    Status again = c.write(*db);
    EXPECT_TRUE(again.ok()) << c.name << ": " << again.error().display();
    log->uninstall();
    db.reset();  // before the file layer goes
  }

  // The schema change that stamps a former file at its open: all of our tables, no stamp.
  FullDiskVfs vfs;
  TempHome home;
  const fs::path former = home.data_dir() / "tavrin.db";
  ASSERT_TRUE(open_database(former).ok());
  raw_sqlite(former, "PRAGMA application_id = 0; PRAGMA user_version = 0;"
                     "INSERT INTO settings VALUES ('language', 'en', '2024-01-01T00:00:00Z');");
  auto log = CapturedLog::install();
  vfs.set_full(true);
  auto refused = open_database(former);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().display(), "Database error: database or disk is full");
  EXPECT_EQ(rollback_lines(*log), std::vector<std::string>{});
  vfs.set_full(false);
  auto opened = open_database(former);
  ASSERT_TRUE(opened.ok()) << opened.error().display();
  EXPECT_EQ(query_text(**opened, "SELECT value FROM settings WHERE key = 'language'"), "en");
  log->uninstall();
}

// --- reads that fail -------------------------------------------------------------------------

TEST(LibraryCopyTest, FailedReadGivesTheLastGoodCopyOrTheProblemNeverASilentEmptyList) {
  auto log = CapturedLog::install();
  auto db = testing::memory_db();
  ManualTime time(kNewYearNoon);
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

}  // namespace
}  // namespace tavrin
