// The data store's commands for the pages.
#include "storage/storage_commands.h"

#include <algorithm>
#include <mutex>

#include "app/autostart.h"
#include "app/logging.h"
#include "records/shortcut_text.h"
#include "storage/database.h"
#include "storage/dictionary_store.h"
#include "storage/history_store.h"
#include "storage/library_copy.h"
#include "storage/settings_json.h"
#include "storage/settings_store.h"
#include "storage/snippet_store.h"
#include "storage/usage_store.h"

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

// One change of the settings or transforms at a time, from the first check to the last
// announcement: their statements run with the runtime lock released.
std::mutex& settings_changes() {
  static std::mutex mutex;
  return mutex;
}

template <class T>
Json to_json_array(const std::vector<T>& items) {
  Json array = Json::array();
  for (const auto& item : items) array.push_back(to_json(item));
  return array;
}

uint64_t clamp_u64(uint64_t v, uint64_t lo, uint64_t hi) { return std::min(std::max(v, lo), hi); }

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

CommandOutcome update_settings(CommandContext& ctx) {
  AppHandle& app = ctx.app();
  SharedRuntime& shared = ctx.runtime();
  Settings incoming = ctx.arg<Settings>("settings");

  incoming.max_recording_secs = clamp_u64(incoming.max_recording_secs, 5, 600);
  incoming.clipboard_restore_ms = clamp_u64(incoming.clipboard_restore_ms, 150, 3000);
  if (!is_vocabulary_profile(incoming.vocabulary_profile)) incoming.vocabulary_profile = "all";
  if (incoming.microphone_id.empty()) incoming.microphone_id = "default";
  if (Status bounded = check_settings_bounds(incoming); !bounded) return bounded.error();

  auto normalized = normalize_shortcut(incoming.hotkey);
  if (!normalized) return normalized.error();
  incoming.hotkey = std::move(*normalized);
  if (Status shortcut = check_shortcut_parts(incoming.hotkey); !shortcut) return shortcut.error();

  std::lock_guard<std::mutex> one_change(settings_changes());
  auto rt = shared.lock();
  const bool shortcut_changed =
      incoming.hotkey != rt->settings.hotkey || incoming.hotkey_mode != rt->settings.hotkey_mode;
  if (shortcut_changed && rt->hotkey_service) {
    Status answer = request_hotkey_change(rt->hotkey_service.get(), app.timers(), incoming.hotkey, incoming.hotkey_mode);
    if (!answer) return answer.error();
  }
  if (incoming.microphone_id != rt->settings.microphone_id) rt->capture_device.reset();
  if (incoming.whisper_model_profile != rt->settings.whisper_model_profile) {
    rt->speech_backend.reset();
    rt->speech_backend_profile.reset();
  }
  std::shared_ptr<Database> db = rt->db;
  rt.unlock();

  if (!db) return AppError::database("The database is not open");
  {
    auto conn = db->lock();
    if (Status saved = save_settings(*conn, incoming, app.clock()); !saved) {
      log_error("tavrin_lib::storage", "Failed to save settings: {}", saved.error().display());
      return saved.error();
    }
  }

  rt.relock();
  rt->settings = clone_settings(incoming);
  Status autostart = set_autostart(incoming.autostart);
  if (!autostart) log_warn("tavrin_lib", "Failed to sync autostart: {}", autostart.error().display());
  (void)emit_settings_updated(app, incoming);
  if (app.refresh_overlay) app.refresh_overlay(rt);
  rt.unlock();
  // The settings are saved; the start-with-session entry that does not follow them is told.
  if (!autostart) return autostart.error();
  return CommandOutcome();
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

Status request_hotkey_change(HotkeyService* service, Timers& timers, const std::string& shortcut, HotkeyMode mode,
                             std::chrono::milliseconds timeout) {
  auto reply = std::make_shared<OneShot<Status>>();
  if (service == nullptr || !service->send(HotkeyRequest{shortcut, mode, OneShotSender<Status>(reply)})) {
    return AppError::other("Hotkey service unavailable: sending on a closed channel");
  }
  if (auto answer = reply->wait_for(timers, timeout)) return std::move(*answer);
  if (reply->closed()) {
    // The watcher let go of the request without answering.
    return AppError::other("Hotkey update timed out: channel is empty and sending half is closed");
  }
  return AppError::other("Hotkey update timed out: timed out waiting on channel");
}

void register_storage_commands(Dispatcher& dispatcher) {
  dispatcher.add("get_app_data_dir",
                 [](CommandContext&) -> CommandOutcome { return Json(utf8_lossy(app_data_dir().string())); });
  dispatcher.add("get_settings", get_settings);
  dispatcher.add("update_settings", update_settings);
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
