#pragma once
// What the desktop framework gives the native side: windows found by label, events to the
// pages, the tray, file dialogs, opening folders, the main thread, and ending the process.
// The GTK/WebKitGTK implementation lives in linux/; FakeFramework (fakes/) serves the tests.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/clock.h"
#include "base/error.h"

namespace tavrin::platform {

struct WindowConfig {
  std::string label;
  std::string url;  // the page, inside the application's assets
  std::string title;
  double width = 0;
  double height = 0;
  double min_width = 0;  // 0: no minimum
  double min_height = 0;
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

struct OpenDialogOptions {
  std::string title;
  bool multiple = false;
  bool directory = false;
  std::vector<std::pair<std::string, std::vector<std::string>>> filters;  // name, extensions
};

enum class MessageKind : uint8_t { Info, Warning, Error };

// The monitor at the desktop's origin: its size in physical pixels and its scale factor.
struct MonitorInfo {
  double width_px = 0;
  double height_px = 0;
  double scale = 1;
};

// One call from a page: the calling window (known to the desktop layer, never taken from the
// page), the command name, its arguments as JSON text, and the one answer: a JSON value when
// resolved, a JSON text (normally a string) when rejected.
struct PageCall {
  std::string window;
  std::string command;
  std::string args_json;
  std::function<void(bool resolved, std::string json_text)> reply;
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
  // Errors: no such window, or the main loop did not answer in time.
  virtual Result<bool> is_window_visible(std::string_view label) = 0;
  virtual Status set_window_focusable(std::string_view label, bool focusable) = 0;
  virtual Status minimize_window(std::string_view label) = 0;
  virtual Status unminimize_window(std::string_view label) = 0;
  virtual Status toggle_maximize_window(std::string_view label) = 0;
  // A close request, as the window's own close control makes it (the close handler may veto).
  virtual Status close_window(std::string_view label) = 0;
  // Moves the window with the pointer until the primary button is released.
  virtual Status start_window_drag(std::string_view label) = 0;
  virtual std::vector<std::string> window_labels() = 0;
  virtual std::optional<MonitorInfo> primary_monitor() = 0;
  // Called on the main thread when a window's close control is used; true vetoes the close.
  virtual void set_close_handler(std::function<bool(const std::string& label)> handler) = 0;
  // The window's icon from PNG bytes.
  virtual Status set_window_icon(std::string_view label, std::string_view png) = 0;

  // --- events to the pages (payload is JSON text; "null" for none) ----------------
  virtual Status emit_all(std::string_view event, std::string_view payload_json) = 0;
  virtual Status emit_to(std::string_view label, std::string_view event, std::string_view payload_json) = 0;
  // A page's subscription to an event; only subscribed windows receive it.
  virtual Result<uint64_t> listen(std::string_view label, std::string_view event) = 0;
  virtual Status unlisten(std::string_view label, uint64_t id) = 0;

  // --- tray ------------------------------------------------------------------------
  virtual Status create_tray(const TrayConfig& config) = 0;
  virtual Status set_tray_tooltip(std::string_view tooltip) = 0;
  // Takes the tray icon and its menu away: no item of it runs any more. On the main thread
  // (after the main loop has ended too); without a tray, nothing.
  virtual void remove_tray() = 0;

  // --- dialogs and the system shell ----------------------------------------------
  // nullopt when the user cancelled.
  virtual std::optional<std::filesystem::path> save_file_dialog(const SaveDialogOptions& options) = 0;
  virtual std::optional<std::vector<std::filesystem::path>> open_file_dialog(const OpenDialogOptions& options) = 0;
  virtual void message_dialog(std::string_view title, std::string_view text, MessageKind kind) = 0;
  virtual Status open_path(const std::filesystem::path& path) = 0;
  virtual std::filesystem::path resource_dir() = 0;

  // --- the main thread and the process --------------------------------------------
  // Main-thread work, posted or waited for, runs under one contract: an exception never leaves
  // it (it would cross the main loop's C callbacks); it is logged as an error and a waiting
  // caller gets it back as an AppError. `run_main_thread_work` is that contract; both the real
  // and the fake framework run every piece of main-thread work through it.
  static Status run_main_thread_work(const std::function<void()>& work) noexcept;

  // Queues `work` for the main loop and returns at once (for GTK, an idle source of the default
  // main context).
  // Work posted from one thread runs in the order posted. False when the main loop no longer
  // takes work (the application is ending): `work` will never run.
  virtual bool post_to_main_thread(std::function<void()> work) = 0;
  // Runs `work` on the main thread and waits until it has finished, or at most `timeout`.
  // On the main thread: at once. Work that may outlive a timed-out wait must own what it uses
  // (values and shared pointers, never references to the waiter's stack); the wait's own state
  // is shared with the posted work, so a late run touches nothing that is gone. Errors: the
  // work threw, the main loop no longer takes work, or the timeout passed first.
  virtual Status run_on_main_thread(std::function<void()> work,
                                    std::optional<std::chrono::milliseconds> timeout = std::nullopt);
  // The time source that bounds the waits above (the application's timers, so that tests wait
  // in their own time); without one, real time.
  void use_timers(Timers& timers) { timers_ = &timers; }
  // Asks the main loop to end; the process then exits with `code`. Only the first exit or
  // restart counts: a later one, while the loop ends or after it ended, changes nothing.
  virtual void exit(int code) = 0;
  // Asks the main loop to end as exit(0) does, the program to be started again once the process
  // has done its work at exit (start_again_if_restarting).
  virtual void restart() = 0;
  // After the main loop has ended: when a restart was asked, the program is started again in
  // place of this process. Returns when none was asked, or when starting failed (logged).
  virtual void start_again_if_restarting() = 0;

 protected:
  struct MainThreadWait;  // shared by a waiting caller and the work it posted
  // Blocks until the work of `wait` has finished or `timeout` passed; true when it finished.
  virtual bool await_main_thread(const std::shared_ptr<MainThreadWait>& wait,
                                 std::optional<std::chrono::milliseconds> timeout);

 private:
  Timers* timers_ = nullptr;
};

// The value of `work` computed on the main thread (see run_on_main_thread).
template <class F, class T = std::invoke_result_t<F&>>
Result<T> call_on_main_thread(Framework& framework, F work,
                              std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
  auto slot = std::make_shared<std::optional<T>>();
  Status ran = framework.run_on_main_thread([work = std::move(work), slot]() mutable { slot->emplace(work()); }, timeout);
  if (!ran.ok()) return ran.error();
  return std::move(**slot);
}

}  // namespace tavrin::platform
