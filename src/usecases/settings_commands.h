#pragma once
// The settings change that reaches past the store: the shortcut watcher, the cached capture
// device and speech backend, the start-with-session entry and the windows.

#include <chrono>
#include <string>

#include "records/hotkey_request.h"
#include "runtime/commands.h"

namespace tavrin {

// update_settings.
void register_settings_commands(Dispatcher& dispatcher);

// Emits "settings-updated" with the whole record. The caller holds the AppRuntime lock.
Status emit_settings_updated(AppHandle& app, const Settings& settings);

// Sends a changed shortcut and mode to the shortcut watcher and waits for its answer until
// `timeout` has passed on `timers`. A service that is absent or closed fails at once; a request
// the watcher dropped unanswered fails as soon as it is dropped.
Status request_hotkey_change(HotkeyService* service, Timers& timers, const std::string& shortcut, HotkeyMode mode,
                             std::chrono::milliseconds timeout = std::chrono::seconds(2));

}  // namespace tavrin
