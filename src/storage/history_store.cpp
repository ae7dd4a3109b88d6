// The transcript history's rows: the recent list, one transcript's text, deletion.
#include "storage/history_store.h"

namespace tavrin {

Result<std::vector<RecentTranscript>> load_recent_transcripts(Database& db) {
  auto stmt = Statement::prepare(db,
                                 "SELECT id, text, word_count, duration_ms, created_at\n"
                                 "FROM transcript_history\n"
                                 "ORDER BY created_at DESC\n"
                                 "LIMIT ?1");
  if (!stmt) return stmt.take_error();
  if (Status bound = stmt->bind_int(1, 10); !bound) return bound.take_error();
  std::vector<RecentTranscript> out;
  while (true) {
    auto row = stmt->step();
    if (!row) return row.take_error();  // a list cut short is never taken for the whole one
    if (!*row) break;
    auto id = stmt->text(0);
    auto text = stmt->text(1);
    auto words = stmt->integer(2);
    auto duration = stmt->integer(3);
    auto created = stmt->text(4);
    if (!id || !text || !words || !duration || !created) continue;
    out.push_back(RecentTranscript{std::move(*id), std::move(*text), *words, *duration, std::move(*created)});
  }
  return out;
}

Result<std::optional<std::string>> transcript_text(Database& db, std::string_view id) {
  auto stmt = Statement::prepare(db, "SELECT text FROM transcript_history WHERE id = ?1");
  if (!stmt) return stmt.take_error();
  if (Status bound = stmt->bind_text(1, id); !bound) return bound.take_error();
  auto row = stmt->step();
  if (!row) return row.take_error();
  if (!*row) return std::optional<std::string>();
  auto text = stmt->text(0);
  if (!text) return AppError::database("Invalid column type at index: 0, name: text");
  return std::optional<std::string>(std::move(*text));
}

Status delete_transcript(Database& db, std::string_view id) {
  return execute(db, "DELETE FROM transcript_history WHERE id = ?1", {id});
}

Status clear_transcripts(Database& db) { return execute(db, "DELETE FROM transcript_history"); }

Json to_json(const RecentTranscript& t) {
  Json j = Json::object();
  j["id"] = t.id;
  j["text"] = t.text;
  j["wordCount"] = t.word_count;
  j["durationMs"] = t.duration_ms;
  j["createdAt"] = t.created_at;
  return j;
}

}  // namespace tavrin
