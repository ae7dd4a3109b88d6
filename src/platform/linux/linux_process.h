#pragma once
// Starting a program without a shell and without waiting for it.

#include <string>
#include <vector>

#include "base/error.h"

namespace tavrin::platform {

// Starts argv[0] (searched in PATH) with the given arguments; the child is reaped in the
// background. A failure carries the system's text: "<message> (os error <n>)".
Status spawn_detached(const std::vector<std::string>& argv);

// "<strerror(code)> (os error <code>)".
std::string os_error_message(int code);

}  // namespace tavrin::platform
