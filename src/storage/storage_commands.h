#pragma once
// The data store's commands: settings, transforms, snippets, dictionary, history, statistics
// and the data folder.

#include <chrono>
#include <memory>
#include <string>

#include "app/commands.h"
#include "records/hotkey_request.h"

namespace tavrin {

void register_storage_commands(Dispatcher& dispatcher);

// Sends a changed shortcut and mode to the shortcut watcher and waits for its answer until
// `timeout` has passed on `timers`. A service that is absent or closed fails at once; a request
// the watcher dropped unanswered fails as soon as it is dropped.
Status request_hotkey_change(HotkeyService* service, Timers& timers, const std::string& shortcut, HotkeyMode mode,
                             std::chrono::milliseconds timeout = std::chrono::seconds(2));

}  // namespace tavrin
