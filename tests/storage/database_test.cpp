// Guards the data folder and the database: opening, schema, migration and the former folder.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>

#include "storage/database.h"
#include "storage_fixture.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempHome;
using testing::exec_sql;
using testing::query_text;

std::string columns_of(Database& db, const std::string& table) {
  auto stmt = Statement::prepare(db, "SELECT name, type, \"notnull\", COALESCE(dflt_value, ''), pk FROM pragma_table_info('" +
                                         table + "') ORDER BY cid");
  std::string out;
  while (true) {
    auto row = stmt->step();
    if (!row || !*row) break;
    out += *stmt->text(0) + " " + *stmt->text(1) + (*stmt->integer(2) ? " NN" : "") +
           (stmt->text(3)->empty() ? "" : " =" + *stmt->text(3)) + (*stmt->integer(4) ? " PK" : "") + ";";
  }
  return out;
}

TEST(DatabaseTest, FirstOpenCreatesFolderFileAndTheFiveTables) {
  TempHome home;
  const fs::path path = home.data_dir() / "tavrin.db";
  auto db = open_database(path);
  ASSERT_TRUE(db.ok()) << db.error().display();
  EXPECT_TRUE(fs::exists(path));

  Database& d = **db;
  EXPECT_EQ(query_text(d, "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_schema WHERE type = 'table' "
                          "ORDER BY rowid)"),
            "settings,dictionary_entries,snippets,usage_events,transcript_history");
  EXPECT_EQ(query_text(d, "SELECT COUNT(*) FROM sqlite_schema WHERE type IN ('index', 'trigger', 'view') AND sql IS "
                          "NOT NULL"),
            "0");
  EXPECT_EQ(columns_of(d, "settings"), "key TEXT PK;value TEXT NN;updated_at TEXT NN;");
  EXPECT_EQ(columns_of(d, "dictionary_entries"),
            "id TEXT PK;phrase TEXT NN;replacement TEXT NN;case_sensitive INTEGER NN =0;created_at TEXT NN;"
            "updated_at TEXT NN;");
  EXPECT_EQ(columns_of(d, "snippets"),
            "id TEXT PK;cue TEXT NN;aliases TEXT NN ='[]';content TEXT NN;created_at TEXT NN;updated_at TEXT NN;");
  EXPECT_EQ(columns_of(d, "usage_events"),
            "id TEXT PK;event_type TEXT NN;word_count INTEGER NN =0;duration_ms INTEGER NN =0;app_name TEXT;"
            "created_at TEXT NN;");
  EXPECT_EQ(columns_of(d, "transcript_history"),
            "id TEXT PK;text TEXT NN;word_count INTEGER NN =0;duration_ms INTEGER NN =0;created_at TEXT NN;");
  EXPECT_EQ(query_text(d, "SELECT COUNT(*) FROM settings"), "0");
  EXPECT_EQ(query_text(d, "PRAGMA user_version"), "1");
}

TEST(DatabaseTest, ReopeningChangesNothingAndKeepsRows) {
  TempHome home;
  const fs::path path = home.data_dir() / "tavrin.db";
  {
    auto db = open_database(path);
    ASSERT_TRUE(db.ok());
    exec_sql(**db, "INSERT INTO snippets (id, cue, aliases, content, created_at, updated_at) "
                   "VALUES ('s1', 'cue', '[\"a\"]', 'text', 't', 't')");
  }
  auto db = open_database(path);
  ASSERT_TRUE(db.ok()) << db.error().display();
  EXPECT_EQ(query_text(**db, "SELECT aliases FROM snippets WHERE id = 's1'"), "[\"a\"]");
  EXPECT_EQ(columns_of(**db, "snippets"),
            "id TEXT PK;cue TEXT NN;aliases TEXT NN ='[]';content TEXT NN;created_at TEXT NN;updated_at TEXT NN;");
}

TEST(DatabaseTest, OlderSnippetsTableGainsAliasesAndOldRowsReadEmptyList) {
  TempHome home;
  const fs::path path = home.data_dir() / "tavrin.db";
  {
    // Shape the file like an older version's: a snippets table without the aliases column.
    auto db = open_database(path);
    ASSERT_TRUE(db.ok());
    exec_sql(**db, "DROP TABLE snippets");
    exec_sql(**db, "CREATE TABLE snippets (id TEXT PRIMARY KEY, cue TEXT NOT NULL, content TEXT NOT NULL, "
                   "created_at TEXT NOT NULL, updated_at TEXT NOT NULL)");
    exec_sql(**db, "INSERT INTO snippets VALUES ('old', 'sig', 'Regards', '2024-01-01T00:00:00Z', "
                   "'2024-01-01T00:00:00Z')");
  }
  auto db = open_database(path);
  ASSERT_TRUE(db.ok()) << db.error().display();
  EXPECT_EQ(query_text(**db, "SELECT aliases FROM snippets WHERE id = 'old'"), "[]");
  EXPECT_EQ(columns_of(**db, "snippets"),
            "id TEXT PK;cue TEXT NN;content TEXT NN;created_at TEXT NN;updated_at TEXT NN;aliases TEXT NN ='[]';");
}

TEST(DatabaseTest, FileThatIsNotADatabaseFailsWithDatabaseError) {
  TempHome home;
  const fs::path path = home.data_dir() / "tavrin.db";
  fs::create_directories(path.parent_path());
  std::ofstream(path) << std::string(4096, 'x');
  auto db = open_database(path);
  ASSERT_FALSE(db.ok());
  EXPECT_EQ(db.error().kind(), ErrorKind::Database);
  const std::string text = path.string() +
                           " could not be opened as a database (file is not a database); it was left unchanged";
  EXPECT_EQ(db.error().display(), "Database error: " + text);
  EXPECT_EQ("Failed to open SQLite database: " + db.error().debug(),
            "Failed to open SQLite database: Database(\"" + text + "\")");
}

TEST(DatabaseTest, FolderThatCannotBeCreatedIsSettingsIo) {
  TempHome home;
  std::ofstream(home.dir.path() / "blocker") << "file";
  auto db = open_database(home.dir.path() / "blocker" / "Tavrin" / "tavrin.db");
  ASSERT_FALSE(db.ok());
  EXPECT_EQ(db.error().kind(), ErrorKind::SettingsIo);
  EXPECT_NE(db.error().display().find("(os error 20)"), std::string::npos) << db.error().display();
}

TEST(DatabaseTest, DataFolderFollowsXdgRules) {
  {
    ScopedEnv xdg("XDG_DATA_HOME", "/x/data");
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(app_data_dir(), fs::path("/x/data/Tavrin"));
  }
  {
    ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(app_data_dir(), fs::path("/home/u/.local/share/Tavrin"));
  }
  for (const char* relative : {"data", "./data", "~/data"}) {
    ScopedEnv xdg("XDG_DATA_HOME", relative);
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(app_data_dir(), fs::path("/home/u/.local/share/Tavrin")) << relative;
  }
  {
    ScopedEnv xdg("XDG_DATA_HOME", "");
    ScopedEnv home("HOME", std::nullopt);
    EXPECT_EQ(app_data_dir(), fs::path("./Tavrin"));
    EXPECT_FALSE(fs::exists("./Tavrin"));  // computing the path creates nothing
  }
}

class LegacyMoveTest : public ::testing::Test {
 protected:
  TempHome home;
  fs::path base() const { return home.dir.path() / "data"; }
  fs::path legacy() const { return base() / "Corvantel"; }
  fs::path current() const { return base() / "Tavrin"; }
  std::string migrate() {
    ::testing::internal::CaptureStderr();
    migrate_legacy_data();
    return ::testing::internal::GetCapturedStderr();
  }
};

TEST_F(LegacyMoveTest, FormerFolderAndDatabaseMoveAndTheRowsRemain) {
  fs::create_directories(legacy());
  {
    auto db = open_database(legacy() / "corvantel.db");
    ASSERT_TRUE(db.ok());
    exec_sql(**db, "INSERT INTO settings VALUES ('language', 'en', '2024-01-01T00:00:00Z')");
  }
  std::ofstream(legacy() / "config.toml") << "x = 1\n";

  EXPECT_EQ(migrate(), "");
  EXPECT_FALSE(fs::exists(legacy()));
  EXPECT_TRUE(fs::exists(current() / "config.toml"));
  EXPECT_FALSE(fs::exists(current() / "corvantel.db"));
  ASSERT_TRUE(fs::exists(current() / "tavrin.db"));
  auto db = open_database(current() / "tavrin.db");
  ASSERT_TRUE(db.ok());
  EXPECT_EQ(query_text(**db, "SELECT value FROM settings WHERE key = 'language'"), "en");

  EXPECT_EQ(migrate(), "");  // a second start finds nothing to move
}

TEST_F(LegacyMoveTest, BothFoldersPresentLeavesTheFormerOneAloneSilently) {
  fs::create_directories(legacy());
  fs::create_directories(current());
  std::ofstream(legacy() / "corvantel.db") << "old";
  EXPECT_EQ(migrate(), "");
  EXPECT_TRUE(fs::exists(legacy() / "corvantel.db"));
  EXPECT_FALSE(fs::exists(current() / "tavrin.db"));
}

TEST_F(LegacyMoveTest, FormerDatabaseInsideCurrentFolderIsRenamedUnlessTheCurrentExists) {
  fs::create_directories(current());
  std::ofstream(current() / "corvantel.db") << "old";
  EXPECT_EQ(migrate(), "");
  EXPECT_TRUE(fs::exists(current() / "tavrin.db"));
  EXPECT_FALSE(fs::exists(current() / "corvantel.db"));

  std::ofstream(current() / "corvantel.db") << "older";
  EXPECT_EQ(migrate(), "");
  EXPECT_TRUE(fs::exists(current() / "corvantel.db"));  // the current one wins; nothing is replaced
}

// A dangling link counts as absent, and renaming a folder onto it fails with "Not a directory".
TEST_F(LegacyMoveTest, FailedRenamesAreReportedOnStandardErrorAndStartUpGoesOn) {
  fs::create_directories(legacy());
  fs::create_symlink(home.dir.path() / "nowhere", current());
  std::string err = migrate();
  EXPECT_EQ(err, "[WARN] Failed to rename legacy app data dir " + legacy().string() + " to " + current().string() +
                     ": Not a directory (os error 20)\n");
  EXPECT_TRUE(fs::exists(legacy()));

  fs::remove(current());
  fs::create_directories(current() / "corvantel.db");
  fs::create_symlink(home.dir.path() / "nowhere", current() / "tavrin.db");
  fs::remove_all(legacy());
  err = migrate();
  EXPECT_EQ(err, "[WARN] Failed to rename legacy database " + (current() / "corvantel.db").string() + " to " +
                     (current() / "tavrin.db").string() + ": Not a directory (os error 20)\n");
}

TEST(TimestampTest, FixedWidthUtcTextTruncatedToSeconds) {
  struct Case {
    uint64_t ms;
    const char* text;
  };
  const Case cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {951868799900ULL, "2000-02-29T23:59:59Z"},  // .9 s is dropped, never rounded into the next day
      {951868800900ULL, "2000-03-01T00:00:00Z"},
      {1735646400000ULL, "2024-12-31T12:00:00Z"},
      {1772874300000ULL, "2026-03-07T09:05:00Z"},
      {253402300799000ULL, "9999-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_utc_timestamp(c.ms), c.text) << c.ms;
  ManualTime time(1735646400000ULL);
  EXPECT_EQ(now_utc_timestamp(time), "2024-12-31T12:00:00Z");
}

TEST(RowIdTest, VersionFourLowerCaseAndDistinct) {
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = new_row_id();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Utf8Test, LossyReplacesInvalidSequences) {
  EXPECT_TRUE(is_valid_utf8("caf\xC3\xA9"));
  EXPECT_FALSE(is_valid_utf8("caf\xC3"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // an encoded surrogate
  EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
}

}  // namespace
}  // namespace tavrin
