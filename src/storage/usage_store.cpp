// Usage event rows and the statistics computed from them.
#include "storage/usage_store.h"

#include "storage/pending_rows.h"

namespace tavrin {

namespace {

// The first column of the first row as an integer; 0 on a failure of the query itself (an
// overflowing sum, a value of another type). The file refusing the read is the error.
Result<int64_t> total_or_zero(Database& db, const char* sql) {
  RefusalWatch watch(db);
  auto stmt = Statement::prepare(db, sql);
  if (!stmt) return watch.refused() ? Result<int64_t>(stmt.take_error()) : Result<int64_t>(int64_t{0});
  auto row = stmt->step();
  if (!row) return watch.refused() ? Result<int64_t>(row.take_error()) : Result<int64_t>(int64_t{0});
  if (!*row) return int64_t{0};
  return stmt->integer(0).value_or(0);
}

}  // namespace

Status record_error_event(Database& db, std::string_view message, const Clock& clock) {
  return write_usage_row(db, make_error_row(message, clock));
}

Status record_transcription(Database& db, std::string_view text, int64_t word_count, int64_t duration_ms,
                            const Clock& clock) {
  return write_usage_row(db, make_transcription_row(text, word_count, duration_ms, clock));
}

Result<UsageStats> load_usage_stats(Database& db, const Clock& clock) {
  UsageStats stats;
  // Every statement stops the load when the file refuses it: a file another program holds
  // locked costs one busy wait and an error, not one wait for every total ending in zeros.
  RefusalWatch watch(db);
  const std::pair<const char*, int64_t*> totals[] = {
      {"SELECT COUNT(*) FROM usage_events WHERE event_type = 'transcription_done'", &stats.total_sessions},
      {"SELECT COALESCE(SUM(word_count), 0) FROM usage_events WHERE event_type = 'transcription_done'",
       &stats.total_words},
      {"SELECT COALESCE(SUM(duration_ms), 0) FROM usage_events WHERE event_type = 'transcription_done'",
       &stats.total_duration_ms},
  };
  for (const auto& [sql, total] : totals) {
    auto value = total_or_zero(db, sql);
    if (!value) return value.take_error();
    *total = *value;
  }

  {
    auto stmt = Statement::prepare(db,
                                   "SELECT COALESCE(app_name, ''), created_at\n"
                                   "FROM usage_events\n"
                                   "WHERE event_type = 'error'\n"
                                   "ORDER BY created_at DESC\n"
                                   "LIMIT 10");
    if (!stmt) return stmt.take_error();
    while (true) {
      auto row = stmt->step();
      if (!row && watch.refused()) return row.take_error();
      if (!row || !*row) break;
      auto message = stmt->text(0);
      auto created = stmt->text(1);
      if (!message || !created) continue;
      stats.recent_errors.push_back(RecentError{std::move(*message), std::move(*created)});
    }
  }

  {
    // The first day counted: six days before the current UTC date of the clock.
    const uint64_t now_ms = clock.now_ms();
    const uint64_t six_days_ms = 6ULL * 86'400'000ULL;
    const std::string first_day =
        format_utc_timestamp(now_ms > six_days_ms ? now_ms - six_days_ms : 0).substr(0, 10);
    auto stmt = Statement::prepare(db,
                                   "SELECT SUBSTR(created_at, 1, 10) AS day, COALESCE(SUM(word_count), 0)\n"
                                   "FROM usage_events\n"
                                   "WHERE event_type = 'transcription_done'\n"
                                   "  AND created_at >= ?1\n"
                                   "GROUP BY day\n"
                                   "ORDER BY day ASC");
    if (!stmt) return stmt.take_error();
    if (Status bound = stmt->bind_text(1, first_day); !bound) return bound.take_error();
    while (true) {
      auto row = stmt->step();
      if (!row && watch.refused()) return row.take_error();
      if (!row || !*row) break;
      auto day = stmt->text(0);
      auto words = stmt->integer(1);
      if (!day || !words) continue;
      stats.words_per_day.push_back(WordsPerDay{std::move(*day), *words});
    }
  }
  return stats;
}

Json to_json(const RecentError& e) {
  Json j = Json::object();
  j["message"] = e.message;
  j["createdAt"] = e.created_at;
  return j;
}

Json to_json(const WordsPerDay& d) {
  Json j = Json::object();
  j["date"] = d.date;
  j["words"] = d.words;
  return j;
}

Json to_json(const UsageStats& s) {
  Json j = Json::object();
  j["totalSessions"] = s.total_sessions;
  j["totalWords"] = s.total_words;
  j["totalDurationMs"] = s.total_duration_ms;
  Json errors = Json::array();
  for (const auto& e : s.recent_errors) errors.push_back(to_json(e));
  j["recentErrors"] = std::move(errors);
  Json days = Json::array();
  for (const auto& d : s.words_per_day) days.push_back(to_json(d));
  j["wordsPerDay"] = std::move(days);
  return j;
}

}  // namespace tavrin
