#pragma once
// The set-up hook: everything start-up does once the main loop is ready, in its fixed order.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <string>

#include "app/tray.h"
#include "base/logging_file.h"
#include "records/hotkey_request.h"
#include "runtime/commands.h"
#include "runtime/state.h"

namespace tavrin {

// Starts the shortcut watcher with the receiving end of the shortcut channel, the loaded
// shortcut and mode. Empty while the watcher is not part of the build.
using ShortcutWatcherStart =
    std::function<Status(AppHandle& app, RuntimeHandle runtime, std::shared_ptr<HotkeyMailbox> requests,
                         std::string hotkey, HotkeyMode mode)>;

struct SetupOptions {
  std::string app_icon_png;  // the main window's icon (PNG bytes); empty for none
  TrayActions tray;
  ShortcutWatcherStart start_shortcut_watcher;
  // The background preload of the speech model; the default loads the active profile's model.
  std::function<void(AppHandle& app, RuntimeHandle runtime)> preload;
};

struct SetupResult {
  std::optional<LogWriterGuard> log_guard;
  RuntimeHandle runtime;
  std::shared_ptr<Database> db;  // the runtime's connection, for the last words at exit
};

// A fatal set-up failure carries the text start-up ends with.
struct SetupFailure {
  SetupFailure(std::string text) : message(std::move(text)) {}
  std::string message;
  std::optional<LogWriterGuard> log_guard;  // keeps the log file open until the failure is reported
};

// Runs every set-up step; the runtime is handed to the dispatcher (and the tray and overlay
// hooks installed on `app`) on the way.
std::variant<SetupResult, SetupFailure> setup_app(AppHandle& app, Dispatcher& dispatcher, SetupOptions options);

// The exit code of a fatal start-up failure.
inline constexpr int kFatalStartupExitCode = 101;

// A fatal start-up failure: its text goes to the log file (flushed), to standard error and, with
// a display, to an error message box that the user dismisses. Returns the exit code.
int report_fatal_startup_failure(platform::Framework& framework, const SetupFailure& failure, bool has_display);

// The first steps of start-up: the former data folder and log file moved to their current
// names, the log opened in the data folder and its first line written. Without a log file the
// guard's writer is given nothing and every line is dropped.
LogWriterGuard start_logging();

// A fatal failure of the configuration read before the set-up hook (the log does not exist yet):
// logging is started to carry it, then it is reported as any fatal start-up failure. Returns
// the exit code.
int report_fatal_configuration_failure(platform::Framework& framework, std::string message);

// At exit: rows that could not be written are kept in the recovery file for the next start.
// Rows it cannot keep either (nor the database take at this last try) are named in an ERROR
// line, how many dictations and why; the dictations lost, and a transcription abandoned at
// quit, are told to the user in one error message box.
void keep_unsaved_rows_at_exit(const std::shared_ptr<Database>& db, platform::Framework& framework,
                               bool transcription_abandoned = false);

// Once the main loop has ended, for an exit and a restart alike: the dictations closed (a
// transcription still under way is abandoned and told), the shortcut watcher stopped and the
// tray taken away, so that nothing starts a dictation after the next step; the unsaved rows
// kept (`runtime` and `db` may be none: set-up did not finish) and the message box shown; the
// log and the standard streams flushed, then, when a restart was asked, the program started
// again in place of this process. Returns otherwise. On the main thread.
void finish_after_main_loop(AppHandle& app, const RuntimeHandle& runtime, const std::shared_ptr<Database>& db,
                            const std::function<void()>& stop_shortcut_watcher);

// Closing the main window hides it; every other close goes ahead.
bool handle_close_request(platform::Framework& framework, const std::string& label);

}  // namespace tavrin
