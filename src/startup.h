#pragma once
// The set-up hook: everything start-up does once the main loop is ready, in its fixed order.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <string>

#include "app/commands.h"
#include "app/logging_file.h"
#include "app/state.h"
#include "app/tray.h"
#include "records/hotkey_request.h"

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
};

// A fatal set-up failure carries the text start-up ends with.
struct SetupFailure {
  std::string message;
};

// Runs every set-up step; the runtime is handed to the dispatcher (and the tray and overlay
// hooks installed on `app`) on the way.
std::variant<SetupResult, SetupFailure> setup_app(AppHandle& app, Dispatcher& dispatcher, SetupOptions options);

// Closing the main window hides it; every other close goes ahead.
bool handle_close_request(platform::Framework& framework, const std::string& label);

}  // namespace tavrin
