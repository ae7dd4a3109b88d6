#pragma once

#include "app/commands.h"

namespace tavrin {

// Installs every command body of the system into the dispatcher.
void register_all_commands(Dispatcher& dispatcher);

}  // namespace tavrin
