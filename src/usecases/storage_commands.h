#pragma once
// The data store's commands: settings, transforms, snippets, dictionary, history, statistics
// and the data folder.

#include <mutex>

#include "runtime/commands.h"

namespace tavrin {

// Every store command but update_settings, which reaches past the store (settings_commands.h).
void register_storage_commands(Dispatcher& dispatcher);

// One change of the settings or transforms at a time, from the first check to the last
// announcement: their statements run with the runtime lock released.
std::mutex& settings_changes();

}  // namespace tavrin
