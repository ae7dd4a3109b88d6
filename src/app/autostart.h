#pragma once
// Start with the user's session: a freedesktop autostart entry "Tavrin.desktop" in
// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart), present exactly when the setting is
// on. The setting is the source of truth; the entry is rewritten or removed at every call.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin {

// The entry's path from the environment (XDG_CONFIG_HOME, else HOME/.config). Fails with
// Registry when neither gives an absolute path.
Result<std::filesystem::path> autostart_entry_path();

// The running executable's full path (/proc/self/exe); SettingsIo on failure.
Result<std::filesystem::path> current_executable_path();

// The value of the entry's Exec key for this executable: the path in double quotes, escaped
// for the desktop-entry format.
std::string desktop_exec_value(const std::filesystem::path& executable);

// The whole text of the entry for this executable.
std::string autostart_entry_text(const std::filesystem::path& executable);

// Writes the entry (on) or removes it (off) at the standard place, for the running executable.
// Logs "Autostart set to {}" on success. Errors: Registry (the entry cannot be written or
// removed; the file system's error text) or SettingsIo (the executable's path is unknown).
Status set_autostart(bool enabled);

// The same at an explicit place and for an explicit executable.
Status set_autostart_at(bool enabled, const std::filesystem::path& entry_path,
                        const std::filesystem::path& executable);

}  // namespace tavrin
