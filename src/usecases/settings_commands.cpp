// update_settings: checks the record, hands a changed shortcut to the watcher, drops the caches
// the change makes stale, saves, then follows with the autostart entry and the windows; a failed
// save gives the watcher its shortcut back.
#include "usecases/settings_commands.h"

#include <memory>
#include <mutex>

#include "app/autostart.h"
#include "base/logging.h"
#include "records/shortcut_text.h"
#include "storage/database.h"
#include "storage/settings_json.h"
#include "storage/settings_store.h"
#include "usecases/storage_commands.h"
#include "usecases/store_args.h"

namespace tavrin {

namespace {

// A save that failed after the watcher took the new shortcut: the watcher gets the shortcut in
// force back, and the pages, which show the record they sent, are told the record in force. The
// caller holds the AppRuntime lock.
void stand_by_the_record_in_force(AppHandle& app, SharedRuntime::Guard& rt, bool shortcut_handed) {
  if (shortcut_handed && rt->hotkey_service) {
    Status back = request_hotkey_change(rt->hotkey_service.get(), app.timers(), rt->settings.hotkey,
                                        rt->settings.hotkey_mode);
    if (!back) log_error("tavrin_lib", "Failed to restore the hotkey {}: {}", rt->settings.hotkey, back.error().display());
  }
  if (Status sent = emit_settings_updated(app, rt->settings); !sent) {
    log_warn("tavrin_lib", "Failed to emit settings-updated: {}", sent.error().display());
  }
}

CommandOutcome update_settings(CommandContext& ctx) {
  AppHandle& app = ctx.app();
  SharedRuntime& shared = ctx.runtime();
  Settings incoming = ctx.arg<Settings>("settings");

  SettingsReview review = normalize_settings(incoming);
  if (!review.faults.empty()) return review.faults.front().error;

  std::lock_guard<std::mutex> one_change(settings_changes());
  auto rt = shared.lock();
  const bool shortcut_changed =
      incoming.hotkey != rt->settings.hotkey || incoming.hotkey_mode != rt->settings.hotkey_mode;
  const bool shortcut_handed = shortcut_changed && rt->hotkey_service;
  if (shortcut_handed) {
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

  Status saved = db ? Status() : Status(AppError::database("The database is not open"));
  if (saved) {
    auto conn = db->lock();
    saved = save_settings(*conn, incoming, app.clock());
    if (!saved) log_error("tavrin_lib::storage", "Failed to save settings: {}", saved.error().display());
  }
  rt.relock();
  if (!saved) {
    stand_by_the_record_in_force(app, rt, shortcut_handed);
    return saved.error();
  }
  rt->settings = clone_settings(incoming);
  Status autostart = set_autostart(incoming.autostart);
  if (!autostart) log_warn("tavrin_lib", "Failed to sync autostart: {}", autostart.error().display());
  if (Status sent = emit_settings_updated(app, incoming); !sent) {
    log_warn("tavrin_lib", "Failed to emit settings-updated: {}", sent.error().display());
  }
  if (app.refresh_overlay) app.refresh_overlay(rt);
  rt.unlock();
  // The settings are saved; the start-with-session entry that does not follow them is told.
  if (!autostart) return autostart.error();
  return CommandOutcome();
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

Status emit_settings_updated(AppHandle& app, const Settings& settings) {
  try {
    return app.emit("settings-updated", to_json(settings));
  } catch (const std::exception& e) {
    return AppError::other(e.what());
  }
}

void register_settings_commands(Dispatcher& dispatcher) { dispatcher.add("update_settings", update_settings); }

}  // namespace tavrin
