// The user dictionary's rows: loading, writing, deleting and their JSON form.
#include "storage/dictionary_store.h"

#include "storage/settings_json.h"

namespace tavrin {

Result<std::vector<DictionaryEntry>> load_dictionary_entries(Database& db) {
  auto stmt = Statement::prepare(db,
                                 "SELECT id, phrase, replacement, case_sensitive, created_at, updated_at\n"
                                 "FROM dictionary_entries\n"
                                 "ORDER BY created_at DESC");
  if (!stmt) return stmt.take_error();
  std::vector<DictionaryEntry> out;
  while (true) {
    auto row = stmt->step();
    if (!row) return row.take_error();  // a list cut short is never taken for the whole one
    if (!*row) break;
    auto id = stmt->text(0);
    auto phrase = stmt->text(1);
    auto replacement = stmt->text(2);
    auto case_sensitive = stmt->integer(3);
    auto created = stmt->text(4);
    auto updated = stmt->text(5);
    if (!id || !phrase || !replacement || !case_sensitive || !created || !updated) continue;
    out.push_back(DictionaryEntry{std::move(*id), std::move(*phrase), std::move(*replacement), *case_sensitive != 0,
                                  std::move(*created), std::move(*updated)});
  }
  return out;
}

Status upsert_dictionary_entry(Database& db, const DictionaryEntry& e, const Clock& clock) {
  const std::string now = now_utc_timestamp(clock);
  const std::string& created = e.created_at.empty() ? now : e.created_at;
  auto stmt = Statement::prepare(db,
                                 "INSERT INTO dictionary_entries\n"
                                 "  (id, phrase, replacement, case_sensitive, created_at, updated_at)\n"
                                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6)\n"
                                 "ON CONFLICT(id) DO UPDATE SET\n"
                                 "  phrase = excluded.phrase,\n"
                                 "  replacement = excluded.replacement,\n"
                                 "  case_sensitive = excluded.case_sensitive,\n"
                                 "  updated_at = excluded.updated_at");
  if (!stmt) return stmt.take_error();
  Status bound = stmt->bind_text(1, e.id);
  if (bound) bound = stmt->bind_text(2, e.phrase);
  if (bound) bound = stmt->bind_text(3, e.replacement);
  if (bound) bound = stmt->bind_int(4, e.case_sensitive ? 1 : 0);
  if (bound) bound = stmt->bind_text(5, created);
  if (bound) bound = stmt->bind_text(6, now);
  if (!bound) return bound;
  return stmt->run();
}

Status delete_dictionary_entry(Database& db, std::string_view id) {
  return execute(db, "DELETE FROM dictionary_entries WHERE id = ?1", {id});
}

Json to_json(const DictionaryEntry& e) {
  Json j = Json::object();
  j["id"] = e.id;
  j["phrase"] = e.phrase;
  j["replacement"] = e.replacement;
  j["caseSensitive"] = e.case_sensitive;
  j["createdAt"] = e.created_at;
  j["updatedAt"] = e.updated_at;
  return j;
}

DictionaryEntry read_dictionary_entry_json(const Json& j) {
  DictionaryEntry e;
  RecordReader r(j, "DictionaryEntry", 6);
  r.field("id", e.id, true);
  r.field("phrase", e.phrase, true);
  r.field("replacement", e.replacement, true);
  r.field("caseSensitive", e.case_sensitive, true);
  r.field("createdAt", e.created_at, false);
  r.field("updatedAt", e.updated_at, false);
  r.finish();
  return e;
}

}  // namespace tavrin
