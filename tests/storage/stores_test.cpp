// Guards the snippet, dictionary and usage stores: their readings of stored rows and the
// usage rows and statistics.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "storage/dictionary_store.h"
#include "storage/snippet_store.h"
#include "storage/usage_store.h"
#include "storage_fixture.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using testing::exec_sql;
using testing::query_text;
using testing::kNewYearsEveNoon;

// --- snippets --------------------------------------------------------------------------

TEST(SnippetStoreTest, CorruptAliasesReadAsEmptyList) {
  auto db = testing::memory_db();
  struct Case {
    const char* stored;
    std::vector<std::string> read;
  };
  const Case cases[] = {
      {"not json", {}},     {"{\"a\":1}", {}}, {"[\"a\",1]", {}}, {"[\"a\"] x", {}},
      {"", {}},             {"null", {}},      {" [\"a\"]\n", {"a"}}, {"[]", {}},
      {"\xEF\xBB\xBF[\"a\"]", {}},  // a byte-order mark is not white space
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "s" + std::to_string(n++);
    ASSERT_TRUE(execute(*db, "INSERT INTO snippets VALUES (?1, 'c', ?2, 'x', ?1, 't')", {id, c.stored}).ok());
  }
  exec_sql(*db, "INSERT INTO snippets VALUES ('blob', 'c', '[]', x'00', 'zz', 't')");  // unreadable row
  auto list = load_snippets(*db);
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), std::size(cases));
  for (const auto& s : *list) {
    const auto& c = cases[std::stoi(s.id.substr(1))];
    EXPECT_EQ(s.aliases, c.read) << c.stored;
  }
}

// --- dictionary ------------------------------------------------------------------------

TEST(DictionaryStoreTest, CaseFlagReadsAnyNonZeroAndSkipsText) {
  auto db = testing::memory_db();
  exec_sql(*db, "INSERT INTO dictionary_entries VALUES ('five', 'p', 'r', 5, 'b', 'b')");
  exec_sql(*db, "INSERT INTO dictionary_entries VALUES ('text', 'p', 'r', 'abc', 'a', 'a')");
  auto list = load_dictionary_entries(*db);
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].id, "five");
  EXPECT_TRUE((*list)[0].case_sensitive);
}

// --- usage statistics ------------------------------------------------------------------

TEST(UsageStatsTest, RecordTranscriptionWritesBothRowsWithOneTimestamp) {
  auto db = testing::memory_db();
  ManualTime time(kNewYearsEveNoon);
  ASSERT_TRUE(record_transcription(*db, "bonjour tout le monde", 4, 2500, time).ok());
  EXPECT_EQ(query_text(*db, "SELECT event_type || ' ' || word_count || ' ' || duration_ms || ' ' || "
                            "COALESCE(app_name, 'NULL') || ' ' || created_at FROM usage_events"),
            "transcription_done 4 2500 NULL 2024-12-31T12:00:00Z");
  EXPECT_EQ(query_text(*db, "SELECT text || ' ' || word_count || ' ' || duration_ms || ' ' || created_at "
                            "FROM transcript_history"),
            "bonjour tout le monde 4 2500 2024-12-31T12:00:00Z");
  EXPECT_NE(query_text(*db, "SELECT id FROM usage_events"), query_text(*db, "SELECT id FROM transcript_history"));
  EXPECT_EQ(query_text(*db, "SELECT length(id) FROM transcript_history"), "36");

  ASSERT_TRUE(record_error_event(*db, "Whisper context error: no model", time).ok());
  EXPECT_EQ(query_text(*db, "SELECT event_type || ' ' || word_count || ' ' || duration_ms || ' ' || app_name FROM "
                            "usage_events WHERE event_type = 'error'"),
            "error 0 0 Whisper context error: no model");
}

TEST(UsageStatsTest, ErrorsAndTranscriptionsAreKeptApart) {
  auto db = testing::memory_db();
  ManualTime time(kNewYearsEveNoon);
  ASSERT_TRUE(record_transcription(*db, "a b", 2, 1000, time).ok());
  time.advance(1s);
  ASSERT_TRUE(record_transcription(*db, "c d e", 3, 500, time).ok());
  for (int i = 0; i < 11; ++i) {
    ASSERT_TRUE(execute(*db, "INSERT INTO usage_events VALUES (?1, 'error', 7, 7, ?2, ?3)",
                        {"e" + std::to_string(i), "err " + std::to_string(i),
                         fmt::format("2024-12-31T11:00:{:02}Z", i)})
                    .ok());
  }
  exec_sql(*db, "UPDATE usage_events SET app_name = NULL WHERE id = 'e10'");
  auto stats = load_usage_stats(*db, time);
  ASSERT_TRUE(stats.ok());
  EXPECT_EQ(stats->total_sessions, 2);
  EXPECT_EQ(stats->total_words, 5);
  EXPECT_EQ(stats->total_duration_ms, 1500);
  ASSERT_EQ(stats->recent_errors.size(), 10u);
  EXPECT_EQ(stats->recent_errors[0], (RecentError{"", "2024-12-31T11:00:10Z"}));
  EXPECT_EQ(stats->recent_errors[9], (RecentError{"err 1", "2024-12-31T11:00:01Z"}));
  EXPECT_EQ(stats->words_per_day, (std::vector<WordsPerDay>{{"2024-12-31", 5}}));
}

TEST(UsageStatsTest, WordsPerDayCoverTodayAndTheSixUtcDaysBefore) {
  auto db = testing::memory_db();
  ManualTime time(kNewYearsEveNoon);
  const std::pair<const char*, int> rows[] = {
      {"2024-12-24T23:59:59Z", 100},  // the day before the window
      {"2024-12-25T00:00:00Z", 1},    // the first day of the window, from midnight
      {"2024-12-31T08:00:00Z", 2},
      {"2024-12-31T09:00:00Z", 3},
      {"2025-01-05T00:00:00Z", 4},    // after the current time: still listed
  };
  int n = 0;
  for (const auto& [created, words] : rows) {
    ASSERT_TRUE(execute(*db, "INSERT INTO usage_events VALUES (?1, 'transcription_done', ?2, 10, NULL, ?3)",
                        {"t" + std::to_string(n++), std::to_string(words), created})
                    .ok());
  }
  exec_sql(*db, "INSERT INTO usage_events VALUES ('err', 'error', 50, 0, 'x', '2024-12-30T00:00:00Z')");
  auto stats = load_usage_stats(*db, time);
  ASSERT_TRUE(stats.ok());
  EXPECT_EQ(to_json_text(to_json(*stats)),
            R"({"totalSessions":5,"totalWords":110,"totalDurationMs":50,"recentErrors":[{"message":"x",)"
            R"("createdAt":"2024-12-30T00:00:00Z"}],"wordsPerDay":[{"date":"2024-12-25","words":1},)"
            R"({"date":"2024-12-31","words":5},{"date":"2025-01-05","words":4}]})");
}

TEST(UsageStatsTest, FailingTotalGivesZeroWhileTheListsLoad) {
  auto db = testing::memory_db();
  ManualTime time(kNewYearsEveNoon);
  exec_sql(*db, "INSERT INTO usage_events VALUES ('a', 'transcription_done', 9223372036854775807, 1, NULL, "
                "'2024-12-31T01:00:00Z')");
  exec_sql(*db, "INSERT INTO usage_events VALUES ('b', 'transcription_done', 1, 1, NULL, '2024-12-20T01:00:00Z')");
  exec_sql(*db, "INSERT INTO usage_events VALUES ('c', 'error', 0, 0, 'boom', '2024-12-31T02:00:00Z')");
  auto stats = load_usage_stats(*db, time);
  ASSERT_TRUE(stats.ok());
  EXPECT_EQ(stats->total_sessions, 2);
  EXPECT_EQ(stats->total_words, 0);  // the sum overflows
  EXPECT_EQ(stats->total_duration_ms, 2);
  EXPECT_EQ(stats->recent_errors.size(), 1u);
  EXPECT_EQ(stats->words_per_day.size(), 1u);
}

TEST(UsageStatsTest, RowsOfATranscriptionAreWrittenTogetherOrNotAtAll) {
  auto db = testing::memory_db();
  ManualTime time(kNewYearsEveNoon);
  exec_sql(*db, "CREATE TRIGGER no_history BEFORE INSERT ON transcript_history BEGIN SELECT RAISE(ABORT, 'h'); END");
  Status status = record_transcription(*db, "one", 1, 10, time);
  EXPECT_EQ(status.error().display(), "Database error: h");
  EXPECT_EQ(load_usage_stats(*db, time)->total_sessions, 0);  // the usage row went with it

  exec_sql(*db, "DROP TRIGGER no_history");
  exec_sql(*db, "CREATE TRIGGER no_usage BEFORE INSERT ON usage_events BEGIN SELECT RAISE(ABORT, 'u'); END");
  status = record_transcription(*db, "two", 1, 10, time);
  EXPECT_EQ(status.error().display(), "Database error: u");
  EXPECT_EQ(query_text(*db, "SELECT COUNT(*) FROM transcript_history"), "0");
  EXPECT_EQ(record_error_event(*db, "x", time).error().display(), "Database error: u");
  EXPECT_EQ(query_text(*db, "SELECT COUNT(*) FROM transcript_history"), "0");
}

}  // namespace
}  // namespace tavrin
