// The data store's commands for the pages.
#include "usecases/storage_commands.h"

#include <mutex>

#include "base/logging.h"
#include "storage/database.h"
#include "storage/dictionary_store.h"
#include "storage/history_store.h"
#include "storage/library_copy.h"
#include "storage/pending_rows.h"
#include "storage/settings_json.h"
#include "storage/settings_store.h"
#include "storage/snippet_store.h"
#include "storage/usage_store.h"
#include "usecases/store_args.h"

namespace tavrin {

namespace {

using namespace std::chrono_literals;

// The runtime's connection. It is opened at start-up before the runtime exists; a runtime
// without one (never the case in the application) answers a database error.
Result<std::shared_ptr<Database>> database_of(SharedRuntime& shared) {
  std::shared_ptr<Database> db = shared.database();
  if (!db) return AppError::database("The database is not open");
  return db;
}

template <class T>
Json to_json_array(const std::vector<T>& items) {
  Json array = Json::array();
  for (const auto& item : items) array.push_back(to_json(item));
  return array;
}

// --- settings and transforms -----------------------------------------------------------

CommandOutcome get_settings(CommandContext& ctx) {
  SharedRuntime& shared = ctx.runtime();
  Settings copy;
  {
    auto rt = shared.lock();
    copy = clone_settings(rt->settings);
  }
  return to_json(copy);
}

CommandOutcome get_transforms(CommandContext& ctx) {
  SharedRuntime& shared = ctx.runtime();
  Transforms copy;
  {
    auto rt = shared.lock();
    copy = rt->transforms;
  }
  return to_json(copy);
}

CommandOutcome update_transforms(CommandContext& ctx) {
  AppHandle& app = ctx.app();
  SharedRuntime& shared = ctx.runtime();
  Transforms incoming = ctx.arg<Transforms>("transforms");

  std::lock_guard<std::mutex> one_change(settings_changes());
  auto db = database_of(shared);
  if (!db) return db.error();
  {
    auto conn = (*db)->lock();
    if (Status saved = save_transforms(*conn, incoming, app.clock()); !saved) {
      log_error("tavrin_lib::storage", "Failed to save transforms: {}", saved.error().display());
      return saved.error();
    }
  }
  auto rt = shared.lock();
  rt->transforms = incoming;
  return CommandOutcome();
}

// --- snippets and dictionary -----------------------------------------------------------

CommandOutcome get_snippets(CommandContext& ctx) {
  auto db = database_of(ctx.runtime());
  if (!db) return db.error();
  auto conn = (*db)->lock();
  auto snippets = load_snippets(*conn);
  if (!snippets) return snippets.error();
  conn->memory().snippets = snippets.value();
  return to_json_array(*snippets);
}

CommandOutcome upsert_snippet_command(CommandContext& ctx) {
  AppHandle& app = ctx.app();
  Snippet snippet = ctx.arg<Snippet>("snippet");
  auto db = database_of(ctx.runtime());
  if (!db) return db.error();
  auto conn = (*db)->lock();
  Status saved = upsert_snippet(*conn, snippet, app.clock());
  if (saved) refresh_library_copy(*conn);
  return saved;
}

CommandOutcome delete_snippet_command(CommandContext& ctx) {
  auto id = ctx.arg<std::string>("id");
  auto db = database_of(ctx.runtime());
  if (!db) return db.error();
  auto conn = (*db)->lock();
  Status deleted = delete_snippet(*conn, id);
  if (deleted) refresh_library_copy(*conn);
  return deleted;
}

CommandOutcome get_dictionary_entries(CommandContext& ctx) {
  auto db = database_of(ctx.runtime());
  if (!db) return db.error();
  auto conn = (*db)->lock();
  auto entries = load_dictionary_entries(*conn);
  if (!entries) return entries.error();
  conn->memory().dictionary = entries.value();
  return to_json_array(*entries);
}

CommandOutcome upsert_dictionary_entry_command(CommandContext& ctx) {
  AppHandle& app = ctx.app();
  DictionaryEntry entry = ctx.arg<DictionaryEntry>("entry");
  auto db = database_of(ctx.runtime());
  if (!db) return db.error();
  auto conn = (*db)->lock();
  Status saved = upsert_dictionary_entry(*conn, entry, app.clock());
  if (saved) refresh_library_copy(*conn);
  return saved;
}

CommandOutcome delete_dictionary_entry_command(CommandContext& ctx) {
  auto id = ctx.arg<std::string>("id");
  auto db = database_of(ctx.runtime());
  if (!db) return db.error();
  auto conn = (*db)->lock();
  Status deleted = delete_dictionary_entry(*conn, id);
  if (deleted) refresh_library_copy(*conn);
  return deleted;
}

// --- history and statistics ------------------------------------------------------------

CommandOutcome get_recent_transcripts(CommandContext& ctx) {
  auto db = database_of(ctx.runtime());
  if (!db) return db.error();
  auto conn = (*db)->lock();
  auto transcripts = load_recent_transcripts(*conn);
  if (!transcripts) return transcripts.error();
  return to_json_array(*transcripts);
}

CommandOutcome delete_recent_transcript(CommandContext& ctx) {
  AppHandle& app = ctx.app();
  SharedRuntime& shared = ctx.runtime();
  auto id = ctx.arg<std::string>("id");
  auto db = database_of(shared);
  if (!db) return db.error();
  std::optional<std::string> deleted_text;
  {
    auto conn = (*db)->lock();
    auto text = transcript_text(*conn, id);
    if (!text) return text.error();
    if (Status deleted = delete_transcript(*conn, id); !deleted) return deleted.error();
    deleted_text = std::move(text.value());
    // A row still waiting to be written would bring the transcript back.
    std::optional<std::string> waiting = forget_transcripts(conn->memory(), id);
    if (!deleted_text) deleted_text = std::move(waiting);
  }
  {
    auto rt = shared.lock();
    if (deleted_text == rt->state.last_transcript) {
      rt->state.last_transcript.reset();
      emit_state_changed(app, rt->state);
    }
  }
  (void)app.emit("transcript-history-updated", nullptr);
  return CommandOutcome();
}

CommandOutcome clear_transcript_history(CommandContext& ctx) {
  AppHandle& app = ctx.app();
  SharedRuntime& shared = ctx.runtime();
  auto db = database_of(shared);
  if (!db) return db.error();
  {
    auto conn = (*db)->lock();
    if (Status cleared = clear_transcripts(*conn); !cleared) return cleared.error();
    (void)forget_transcripts(conn->memory(), std::nullopt);  // nor may rows still waiting
  }
  auto rt = shared.lock();
  rt->state.last_transcript.reset();
  emit_state_changed(app, rt->state);
  (void)app.emit("transcript-history-cleared", nullptr);
  return CommandOutcome();
}

CommandOutcome get_usage_stats(CommandContext& ctx) {
  AppHandle& app = ctx.app();
  auto db = database_of(ctx.runtime());
  if (!db) return db.error();
  auto conn = (*db)->lock();
  auto stats = load_usage_stats(*conn, app.clock());
  if (!stats) return stats.error();
  return to_json(*stats);
}

}  // namespace

std::mutex& settings_changes() {
  static std::mutex mutex;
  return mutex;
}

void register_storage_commands(Dispatcher& dispatcher) {
  dispatcher.add("get_app_data_dir",
                 [](CommandContext&) -> CommandOutcome { return Json(utf8_lossy(app_data_dir().string())); });
  dispatcher.add("get_settings", get_settings);
  dispatcher.add("get_transforms", get_transforms);
  dispatcher.add("update_transforms", update_transforms);
  dispatcher.add("get_snippets", get_snippets);
  dispatcher.add("upsert_snippet", upsert_snippet_command);
  dispatcher.add("delete_snippet", delete_snippet_command);
  dispatcher.add("get_dictionary_entries", get_dictionary_entries);
  dispatcher.add("upsert_dictionary_entry", upsert_dictionary_entry_command);
  dispatcher.add("delete_dictionary_entry", delete_dictionary_entry_command);
  dispatcher.add("get_recent_transcripts", get_recent_transcripts);
  dispatcher.add("delete_recent_transcript", delete_recent_transcript);
  dispatcher.add("clear_transcript_history", clear_transcript_history);
  dispatcher.add("get_usage_stats", get_usage_stats);
}

}  // namespace tavrin
