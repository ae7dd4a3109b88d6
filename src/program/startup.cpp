// Start-up after the main loop is ready: data, logging, database, settings, runtime, tray,
// overlay, shortcut watcher, the ready line and the speech-model preload.
#include "program/startup.h"

#include <fmt/format.h>

#include <cstdio>
#include <thread>

#include "app/app_config.h"
#include "app/autostart.h"
#include "app/overlay.h"
#include "app/shell_commands.h"
#include "dictation/speech_backend_cache.h"
#include "dictation/usage_rows.h"
#include "storage/database.h"
#include "storage/library_copy.h"
#include "storage/pending_rows.h"
#include "storage/settings_store.h"

namespace tavrin {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "tavrin_lib";

void move_legacy_log(const fs::path& logs) {
  std::error_code ec;
  const fs::path old_log = logs / "corvantel.log";
  const fs::path new_log = logs / "tavrin.log";
  if (fs::exists(old_log, ec) && !ec && !fs::exists(new_log, ec) && !ec) fs::rename(old_log, new_log, ec);
}

SetupFailure hook_failure(const AppError& error) {
  return {fmt::format("Failed to setup app: error encountered during setup hook: {}", error.display())};
}

}  // namespace

int report_fatal_startup_failure(platform::Framework& framework, const SetupFailure& failure, bool has_display) {
  log_error(kTarget, "{}", failure.message);
  flush_logging();
  std::fprintf(stderr, "%s\n", failure.message.c_str());
  std::fflush(stderr);
  if (has_display) framework.message_dialog(kProductName, failure.message, platform::MessageKind::Error);
  return kFatalStartupExitCode;
}

LogWriterGuard start_logging() {
  migrate_legacy_data();
  const fs::path data_dir = app_data_dir();
  move_legacy_log(data_dir / "logs");

  LogWriterGuard guard;
  auto logging = init_logging(data_dir / "logs");
  if (logging.ok()) {
    guard = std::move(logging).value();
  } else {
    startup_warning(fmt::format("Logging init failed: {}", logging.error().display()));
  }
  log_info(kTarget, "Tavrin starting up ({})", kFrameworkName);
  return guard;
}

int report_fatal_configuration_failure(platform::Framework& framework, std::string message) {
  SetupFailure failure(std::move(message));
  failure.log_guard.emplace(start_logging());
  return report_fatal_startup_failure(framework, failure, true);
}

namespace {

// The rows neither written nor kept, said in the log; the words for the user's message box
// when dictations are among them.
std::optional<std::string> report_lost_rows(const std::shared_ptr<Database>& db) {
  if (!db) return std::nullopt;
  std::optional<UnkeptRows> lost;
  {
    auto conn = db->lock();
    lost = keep_unsaved_rows_for_next_start(*conn);
  }
  if (!lost) return std::nullopt;
  log_error(kTarget,
            "{} dictation(s) ({} row(s) in all) could not be saved and are lost: the database refused them ({}) "
            "and the recovery file could not keep them ({})",
            lost->dictations, lost->rows, lost->refused, lost->unkept);
  if (lost->dictations == 0) return std::nullopt;
  return fmt::format(
      "{} dictée(s) perdue(s) : ni la base de données ({}) ni le fichier de secours ({}) n'ont pu les enregistrer.",
      lost->dictations, lost->refused, lost->unkept);
}

}  // namespace

void keep_unsaved_rows_at_exit(const std::shared_ptr<Database>& db, platform::Framework& framework,
                               bool transcription_abandoned) {
  std::optional<std::string> lost = report_lost_rows(db);
  if (transcription_abandoned) {
    const std::string abandoned(kAbandonedTranscriptionText);
    lost = lost ? *lost + "\n\n" + abandoned : abandoned;
  }
  if (!lost) return;
  flush_logging();
  framework.message_dialog(kProductName, *lost, platform::MessageKind::Error);
}

namespace {

// close_dictations from the main thread, which may not wait for the runtime lock: once the
// main loop has ended no worker waits for the main thread any more, and a thread of its own
// waits instead. False when the thread could not be started (logged).
bool close_dictations_at_exit(AppHandle& app, const RuntimeHandle& runtime) {
  bool abandoned = false;
  try {
    std::thread closer([&] { abandoned = close_dictations(app, runtime); });
    closer.join();
  } catch (const std::system_error& e) {
    log_error(kTarget, "Could not close the dictations before quitting: {}", e.what());
  }
  return abandoned;
}

}  // namespace

void finish_after_main_loop(AppHandle& app, const RuntimeHandle& runtime, const std::shared_ptr<Database>& db,
                            const std::function<void()>& stop_shortcut_watcher) {
  const bool abandoned = runtime && close_dictations_at_exit(app, runtime);
  if (stop_shortcut_watcher) stop_shortcut_watcher();
  app.framework().remove_tray();
  keep_unsaved_rows_at_exit(db, app.framework(), abandoned);
  flush_logging();
  std::fflush(nullptr);
  app.framework().start_again_if_restarting();
}

bool handle_close_request(platform::Framework& framework, const std::string& label) {
  if (label != "main") return false;
  (void)framework.hide_window("main");
  return true;
}

namespace {

// What start-up reads from the store before the shared state exists.
struct StoredState {
  std::shared_ptr<Database> db;
  Settings settings;
  Transforms transforms;
  fs::path resource_models;  // the resources' "models" folder, resolved between the two
};

SetupFailure unreadable_settings(const fs::path& file, const AppError& error) {
  return {fmt::format("Failed to read the settings from {}: {}", file.string(), error.display())};
}

// The database opened, the rows a former run could not write put first, "config.toml" imported,
// the settings and transforms loaded and the first copy of the dictionary and snippets read.
// Once another program holds the file, every later statement would wait out the busy timeout
// again for the same outcome: the first such refusal ends the store work, so the user waits once.
std::optional<SetupFailure> open_store(AppHandle& app, const fs::path& data_dir, StoredState& out) {
  const fs::path file = data_dir / "tavrin.db";
  auto opened = open_database(file);
  if (!opened.ok()) return SetupFailure{fmt::format("Failed to open SQLite database: {}", opened.error().debug())};
  std::shared_ptr<Database> db = std::move(opened).value();
  const RefusalWatch watch(*db);
  auto held_elsewhere = [&]() -> std::optional<SetupFailure> {
    if (!watch.held_elsewhere()) return std::nullopt;
    return unreadable_settings(file, db->last_refusal_error());
  };

  // The rows a former run could not write come first, before any new one.
  recover_unsaved_rows(*db);
  if (auto failure = held_elsewhere()) return failure;
  import_toml_settings(*db, app.clock());
  if (auto failure = held_elsewhere()) return failure;
  out.resource_models = app.framework().resource_dir() / "models";
  auto loaded_settings = load_settings(*db);
  if (!loaded_settings) return unreadable_settings(file, loaded_settings.error());
  Settings settings = std::move(loaded_settings.value());
  rewrite_auto_language(*db, settings, app.clock());
  if (auto failure = held_elsewhere()) return failure;
  auto loaded_transforms = load_transforms(*db);
  if (!loaded_transforms) return unreadable_settings(file, loaded_transforms.error());
  // The first copy of the dictionary and snippets, which stands in when a later read fails. A
  // failed read is logged by the read itself.
  (void)read_library(*db);
  if (auto failure = held_elsewhere()) return failure;
  out.db = std::move(db);
  out.settings = std::move(settings);
  out.transforms = loaded_transforms.value();
  return std::nullopt;
}

// The shared state built from what was loaded and handed to the dispatcher; the tray and
// overlay hooks are installed on `app`.
RuntimeHandle hand_over_runtime(AppHandle& app, Dispatcher& dispatcher, const StoredState& stored,
                                std::shared_ptr<HotkeyMailbox> hotkeys, const fs::path& data_models) {
  AppRuntime runtime;
  runtime.settings = stored.settings;
  runtime.transforms = stored.transforms;
  runtime.db = stored.db;
  runtime.hotkey_service = std::move(hotkeys);
  runtime.model_dirs = {data_models, stored.resource_models};
  auto shared = std::make_shared<SharedRuntime>(std::move(runtime));
  dispatcher.manage(shared);
  app.update_tray_tooltip = [&app](SharedRuntime::Guard& rt) { update_tray_tooltip(app, rt->state); };
  app.refresh_overlay = [&app](SharedRuntime::Guard& rt) { refresh_overlay(app, rt); };
  return shared;
}

// The tray and the overlay, shown once from the current state; then the retry of rows a former
// run left that could not be written now either.
Status show_tray_and_overlay(AppHandle& app, const TrayActions& tray, const RuntimeHandle& runtime,
                             const std::shared_ptr<Database>& db) {
  if (auto s = build_tray(app, tray); !s.ok()) return s;
  if (auto s = create_overlay_window(app); !s.ok()) return s;
  // Nothing else can hold the lock yet: the main thread takes it without waiting.
  if (auto rt = runtime->try_lock()) refresh_overlay(app, *rt);
  schedule_unsaved_retry(app, db);
  return {};
}

// The steps in their order; the first fatal failure ends them.
std::optional<SetupFailure> run_setup_steps(AppHandle& app, Dispatcher& dispatcher, SetupOptions options,
                                            SetupResult& result) {
  auto& fw = app.framework();

  result.log_guard.emplace(start_logging());
  const fs::path data_dir = app_data_dir();

  if (!options.app_icon_png.empty() && fw.has_window("main")) (void)fw.set_window_icon("main", options.app_icon_png);

  StoredState stored;
  if (auto failure = open_store(app, data_dir, stored)) return failure;
  if (auto s = set_autostart(stored.settings.autostart); !s.ok()) {
    log_warn(kTarget, "Failed to sync autostart: {}", s.error().display());
  }
  auto hotkeys = std::make_shared<HotkeyMailbox>();
  const fs::path data_models = data_dir / "models";

  result.db = stored.db;
  result.runtime = hand_over_runtime(app, dispatcher, stored, hotkeys, data_models);

  if (auto s = show_tray_and_overlay(app, options.tray, result.runtime, stored.db); !s.ok()) {
    return hook_failure(s.error());
  }

  const Settings& settings = stored.settings;
  if (options.start_shortcut_watcher) {
    if (auto s = options.start_shortcut_watcher(app, result.runtime, hotkeys, settings.hotkey, settings.hotkey_mode); !s.ok()) {
      return SetupFailure{fmt::format("failed to spawn thread: {}", s.error().display())};
    }
  }

  log_info(kTarget, "Tavrin ready. Hotkey: {}", settings.hotkey);

  if (options.preload) {
    options.preload(app, result.runtime);
  } else {
    preload_whisper_backend(app, result.runtime);
  }
  return std::nullopt;
}

}  // namespace

std::variant<SetupResult, SetupFailure> setup_app(AppHandle& app, Dispatcher& dispatcher, SetupOptions options) {
  SetupResult result;
  if (std::optional<SetupFailure> failure = run_setup_steps(app, dispatcher, std::move(options), result)) {
    // The log stays open until the failure has been written to it.
    failure->log_guard = std::move(result.log_guard);
    return std::move(*failure);
  }
  return result;
}

}  // namespace tavrin
