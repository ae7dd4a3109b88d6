#pragma once
// The one table from the portable key numbers (Windows virtual-key codes) to X11 keysyms.

#include <cstdint>
#include <vector>

namespace tavrin::platform::x11 {

// The keysyms that produce the virtual key, the preferred one first; empty when X11 has none.
// A side-independent modifier (Shift, Ctrl, Alt) gives both its keys.
std::vector<unsigned long> keysyms_for_virtual_key(int32_t virtual_key);

}  // namespace tavrin::platform::x11
