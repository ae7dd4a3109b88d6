#pragma once
// What the shortcut watcher holds for its shortcut: nothing, bare modifiers that it polls, or a
// combination registered system-wide; and the operations that build one from a shortcut text.

#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "platform/hotkey_source.h"
#include "records/shortcut_text.h"

namespace tavrin {

// Bare modifiers, watched by polling key states. A group is down when any of its keys is.
struct ModifierOnly {
  std::vector<std::vector<int32_t>> groups;  // virtual keys, one group per part, in order
  bool held = false;
  uint8_t partial_ticks = 0;
  uint8_t release_ticks = 0;
  bool operator==(const ModifierOnly&) const = default;
};

// A combination registered on a context that the holder owns.
struct Registered {
  platform::HotkeyWindow window = 0;
  ParsedHotkey hotkey;
  bool operator==(const Registered&) const = default;
};

using HotkeyRegistration = std::variant<std::monostate, ModifierOnly, Registered>;

// The groups of a modifier-only shortcut ("alt" -> Alt, "super" -> left then right Windows key,
// "control"/"cmdorctrl" -> Ctrl, "shift" -> Shift). Refuses "command", any other part and fewer
// than two parts. Pure.
Result<ModifierOnly> modifier_key_groups(std::string_view text);

// Registers a normal combination under its id on `window`. Errors are of kind Hotkey with the
// texts users see ("HotKey already registerd: ...").
Status register_on_window(platform::HotkeySource& source, platform::HotkeyWindow window, const ParsedHotkey& hotkey);

// Unregisters it; a failure gives "Failed to unregister hotkey: {description}".
Status unregister_from_window(platform::HotkeySource& source, platform::HotkeyWindow window,
                              const ParsedHotkey& hotkey);

// Makes a shortcut active: modifier-only shortcuts become their groups; any other is parsed and
// registered on a new context, which is destroyed again when that fails. Runs on the thread that
// uses `source`.
Result<HotkeyRegistration> register_hotkey(platform::HotkeySource& source, std::string_view text);

}  // namespace tavrin
