#pragma once
// The data store's commands: settings, transforms, snippets, dictionary, history, statistics
// and the data folder.

#include <chrono>
#include <memory>
#include <string>

#include "app/commands.h"
#include "dictation/hotkey_request.h"

namespace tavrin {

void register_storage_commands(Dispatcher& dispatcher);

// Sends a changed shortcut and mode to the shortcut watcher and waits for its answer until
// `timeout` has passed. The watcher's receiving end is its own reference to the channel: when
// `service` holds the only reference left, nobody receives and the send fails. Likewise a
// reply whose only remaining reference is ours was dropped without an answer.
Status request_hotkey_change(const std::shared_ptr<HotkeyChannel>& service, const std::string& shortcut,
                             HotkeyMode mode, std::chrono::milliseconds timeout = std::chrono::seconds(2));

}  // namespace tavrin
