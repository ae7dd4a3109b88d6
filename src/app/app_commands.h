#pragma once

#include "app/commands.h"

namespace tavrin {

// Installs every command body that this build has into the dispatcher.
void register_all_commands(Dispatcher& dispatcher);

// The shell's own commands.
void register_state_commands(Dispatcher& dispatcher);

}  // namespace tavrin
