#pragma once
// Every subsystem's commands installed in the one dispatcher.

#include "app/commands.h"

namespace tavrin {

// Installs every command body of the system into the dispatcher.
void register_all_commands(Dispatcher& dispatcher);

}  // namespace tavrin
