// The autostart entry's path, its text and its writing or removal.
#include "app/autostart.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <unistd.h>

#include "base/logging.h"
#include "base/utf8.h"

namespace tavrin {

namespace fs = std::filesystem;

namespace {

constexpr const char* kEntryName = "Tavrin.desktop";

std::string registry_text(const std::error_code& ec) { return os_error_text(ec); }

}  // namespace

Result<fs::path> autostart_entry_path() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return fs::path(config) / "autostart" / kEntryName;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return fs::path(home) / ".config" / "autostart" / kEntryName;
  return AppError::registry("The user's configuration folder is unknown (neither XDG_CONFIG_HOME nor HOME is set)");
}

Result<fs::path> current_executable_path() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return to_settings_io_error(ec);
  return exe;
}

std::string desktop_exec_value(const fs::path& executable) {
  // Inside a quoted argument, '"', '`', '$' and '\' take a backslash; '%' is doubled since it
  // starts a field code. The string escapes of the file format then apply on top ("\\" for a
  // backslash, "\n", "\t", "\r" for control characters).
  std::string quoted = "\"";
  for (char c : path_to_text(executable)) {
    switch (c) {
      case '"': case '`': case '$': case '\\':
        quoted += '\\';
        quoted += c;
        break;
      case '%':
        quoted += "%%";
        break;
      default:
        quoted += c;
    }
  }
  quoted += '"';
  std::string value;
  for (char c : quoted) {
    switch (c) {
      case '\\': value += "\\\\"; break;
      case '\n': value += "\\n"; break;
      case '\t': value += "\\t"; break;
      case '\r': value += "\\r"; break;
      default: value += c;
    }
  }
  return value;
}

std::string autostart_entry_text(const fs::path& executable) {
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=Tavrin\n";
  text += "Exec=" + desktop_exec_value(executable) + "\n";
  return text;
}

Status set_autostart_at(bool enabled, const fs::path& entry_path, const fs::path& executable) {
  std::error_code ec;
  if (enabled) {
    fs::create_directories(entry_path.parent_path(), ec);
    if (ec) return AppError::registry(registry_text(ec));
    // Written beside the entry and renamed over it, so the entry is never half written.
    fs::path temp = entry_path;
    temp += ".tmp";
    const std::string text = autostart_entry_text(executable);
    std::FILE* file = std::fopen(temp.c_str(), "wb");
    if (file == nullptr) return AppError::registry(registry_text(std::error_code(errno, std::generic_category())));
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    int write_errno = ok ? 0 : errno;
    if (std::fflush(file) != 0 && ok) {
      ok = false;
      write_errno = errno;
    }
    if (std::fclose(file) != 0 && ok) {
      ok = false;
      write_errno = errno;
    }
    if (!ok) {
      fs::remove(temp, ec);
      return AppError::registry(registry_text(std::error_code(write_errno, std::generic_category())));
    }
    fs::rename(temp, entry_path, ec);
    if (ec) {
      std::error_code ignored;
      fs::remove(temp, ignored);
      return AppError::registry(registry_text(ec));
    }
  } else {
    // A missing entry (or folder) already is the wanted state.
    fs::remove(entry_path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
      return AppError::registry(registry_text(ec));
    }
  }
  log_info("tavrin_lib::autostart", "Autostart set to {}", enabled ? "true" : "false");
  return {};
}

Status set_autostart(bool enabled) {
  auto entry = autostart_entry_path();
  if (!entry) return entry.take_error();
  fs::path executable;
  if (enabled) {
    auto exe = current_executable_path();
    if (!exe) return exe.take_error();
    executable = std::move(*exe);
  }
  return set_autostart_at(enabled, *entry, executable);
}

}  // namespace tavrin
