#pragma once
// What the desktop framework gives the native side: windows found by label, events to the
// pages, the tray, file dialogs, opening folders, the main thread, and ending the process.
// The GTK/WebKitGTK implementation lives beside this; FakeFramework serves the tests.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/error.h"

namespace tavrin::platform {

struct WindowConfig {
  std::string label;
  std::string url;  // the page, inside the application's assets
  double width = 0;
  double height = 0;
  bool visible = true;
  bool transparent = false;
  bool decorations = true;
  bool always_on_top = false;
  bool focusable = true;
  bool skip_taskbar = false;
  bool resizable = true;
};

struct TrayMenuItem {
  std::string id;
  std::string label;
};

struct TrayConfig {
  std::string tooltip;
  std::filesystem::path icon;
  std::vector<TrayMenuItem> items;
  std::function<void(const std::string& item_id)> on_item;
  std::function<void()> on_click;
};

struct SaveDialogOptions {
  std::string default_filename;
  std::vector<std::pair<std::string, std::vector<std::string>>> filters;  // name, extensions
};

class Framework {
 public:
  virtual ~Framework() = default;

  // --- windows -------------------------------------------------------------------
  virtual bool has_window(std::string_view label) = 0;
  virtual Status create_window(const WindowConfig& config) = 0;
  virtual Status show_window(std::string_view label) = 0;
  virtual Status hide_window(std::string_view label) = 0;
  virtual Status focus_window(std::string_view label) = 0;
  virtual Status set_window_size(std::string_view label, double width, double height) = 0;
  virtual Status set_window_position(std::string_view label, double x, double y) = 0;
  virtual std::optional<bool> is_window_visible(std::string_view label) = 0;

  // --- events to the pages (payload is JSON text; "null" for none) ----------------
  virtual Status emit_all(std::string_view event, std::string_view payload_json) = 0;
  virtual Status emit_to(std::string_view label, std::string_view event, std::string_view payload_json) = 0;

  // --- tray ------------------------------------------------------------------------
  virtual Status create_tray(const TrayConfig& config) = 0;
  virtual Status set_tray_tooltip(std::string_view tooltip) = 0;

  // --- dialogs and the system shell ----------------------------------------------
  // nullopt when the user cancelled.
  virtual std::optional<std::filesystem::path> save_file_dialog(const SaveDialogOptions& options) = 0;
  virtual Status open_path(const std::filesystem::path& path) = 0;
  virtual std::filesystem::path resource_dir() = 0;

  // --- the main thread and the process --------------------------------------------
  // Queues `work` for the main loop and returns at once (for GTK, g_main_context_invoke).
  // Work posted from one thread runs in the order posted.
  virtual void post_to_main_thread(std::function<void()> work) = 0;
  // Runs `work` on the main thread and waits for it to finish (only where a wait is asked
  // for, such as the tray tooltip under the runtime lock). On the main thread: at once.
  virtual void run_on_main_thread(std::function<void()> work);
  virtual void exit(int code) = 0;
  virtual void restart() = 0;
};

}  // namespace tavrin::platform
