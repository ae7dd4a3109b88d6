// Snippet rows with their encoded aliases: loading, writing, deleting and their JSON form.
#include "storage/snippet_store.h"

#include "base/logging.h"
#include "storage/settings_json.h"

namespace tavrin {

std::string encode_aliases(const std::vector<std::string>& aliases) {
  try {
    Json array = Json::array();
    for (const auto& alias : aliases) array.push_back(alias);
    return array.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const std::exception&) {
    return "[]";
  }
}

Result<std::vector<std::string>> read_aliases(std::string_view text) {
  // The JSON parser skips a leading byte-order mark; here only blanks may surround the array.
  if (text.starts_with("\xEF\xBB\xBF")) return AppError::settings_parse("the alias list starts with a byte-order mark");
  try {
    Json value = Json::parse(text);
    if (!value.is_array()) return AppError::settings_parse("the alias list is not a JSON array");
    std::vector<std::string> out;
    for (const auto& item : value) {
      if (!item.is_string()) return AppError::settings_parse("the alias list holds a value that is not a string");
      out.push_back(item.get<std::string>());
    }
    return out;
  } catch (const std::exception& e) {
    return AppError::settings_parse(e.what());
  }
}

std::vector<std::string> decode_aliases(std::string_view text) {
  auto aliases = read_aliases(text);
  if (!aliases) return {};
  return std::move(aliases.value());
}

Result<std::vector<Snippet>> load_snippets(Database& db) {
  auto stmt = Statement::prepare(
      db, "SELECT id, cue, aliases, content, created_at, updated_at FROM snippets ORDER BY created_at DESC");
  if (!stmt) return stmt.take_error();
  std::vector<Snippet> out;
  while (true) {
    auto row = stmt->step();
    if (!row) return row.take_error();  // a list cut short is never taken for the whole one
    if (!*row) break;
    auto id = stmt->text(0);
    auto cue = stmt->text(1);
    auto aliases = stmt->text(2);
    auto content = stmt->text(3);
    auto created = stmt->text(4);
    auto updated = stmt->text(5);
    if (!id || !cue || !aliases || !content || !created || !updated) continue;
    auto decoded = read_aliases(*aliases);
    if (!decoded) {
      log_warn("tavrin_lib::storage", "The aliases of snippet {} cannot be read ({}); it is used with its cue alone",
               debug_quote(*id), decoded.error().display());
    }
    out.push_back(Snippet{std::move(*id), std::move(*cue), decoded ? std::move(decoded.value()) : std::vector<std::string>{},
                          std::move(*content), std::move(*created), std::move(*updated)});
  }
  return out;
}

Status upsert_snippet(Database& db, const Snippet& s, const Clock& clock) {
  const std::string now = now_utc_timestamp(clock);
  const std::string& created = s.created_at.empty() ? now : s.created_at;
  return execute(db,
                 "INSERT INTO snippets (id, cue, aliases, content, created_at, updated_at)\n"
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6)\n"
                 "ON CONFLICT(id) DO UPDATE SET\n"
                 "  cue = excluded.cue,\n"
                 "  aliases = excluded.aliases,\n"
                 "  content = excluded.content,\n"
                 "  updated_at = excluded.updated_at",
                 {s.id, s.cue, encode_aliases(s.aliases), s.content, created, now});
}

Status delete_snippet(Database& db, std::string_view id) {
  return execute(db, "DELETE FROM snippets WHERE id = ?1", {id});
}

Json to_json(const Snippet& s) {
  Json j = Json::object();
  j["id"] = s.id;
  j["cue"] = s.cue;
  j["aliases"] = s.aliases;
  j["content"] = s.content;
  j["createdAt"] = s.created_at;
  j["updatedAt"] = s.updated_at;
  return j;
}

Snippet read_snippet_json(const Json& j) {
  Snippet s;
  RecordReader r(j, "Snippet", 6);
  r.field("id", s.id, true);
  r.field("cue", s.cue, true);
  r.field("aliases", s.aliases, false);
  r.field("content", s.content, true);
  r.field("createdAt", s.created_at, false);
  r.field("updatedAt", s.updated_at, false);
  check_record_array_length(j, "Snippet", {true, true, false, true, false, false});
  r.finish();
  return s;
}

}  // namespace tavrin
