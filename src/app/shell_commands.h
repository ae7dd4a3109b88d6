#pragma once

#include "app/commands.h"

namespace tavrin {

// The shell's own commands.
void register_state_commands(Dispatcher& dispatcher);

}  // namespace tavrin
