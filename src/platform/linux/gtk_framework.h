#pragma once
// The desktop framework on GTK 3 and WebKitGTK: windows with one web view each, the pages served
// from memory under our own scheme, the page bridge, the tray (Ayatana AppIndicator), dialogs,
// and the main loop, which owns the main thread.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/framework.h"

namespace tavrin::platform {

// What the pages' scheme answers for one path.
struct PageResponse {
  int status = 200;
  std::string mime;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct GtkFrameworkOptions {
  std::function<PageResponse(std::string_view path)> serve;
  std::function<void(PageCall call)> on_page_call;  // called on the main thread
  std::filesystem::path web_data_dir;   // local storage of the pages
  std::filesystem::path web_cache_dir;
  std::filesystem::path tray_icon_dir;  // where the tray's icon file is written
  std::string tray_icon_png;            // PNG bytes for the tray icon
  bool automation = false;              // allow WebKitWebDriver to drive the main window
  std::vector<std::string> argv;        // for a restart
  std::filesystem::path dialog_answers; // when set, file dialogs take their answers from it
  // How long another thread waits for the main loop to answer a query or apply a change.
  std::chrono::milliseconds main_thread_wait{5000};
};

// Writes the tray's icon file (the indicator takes icons by file name); the error says why not.
Status write_tray_icon(const std::filesystem::path& path, std::string_view png);

// Sets the web engine's environment for the web processes it starts; call first thing in main,
// before any other thread exists.
void prepare_web_engine_environment();

class GtkFramework final : public Framework {
 public:
  // Call after gtk_init succeeded, on the thread that will run the main loop.
  explicit GtkFramework(GtkFrameworkOptions options);
  ~GtkFramework() override;

  // Runs `setup` once the loop is ready, then the loop until exit(); returns the exit code.
  int run(std::function<void()> setup);

  bool has_window(std::string_view label) override;
  Status create_window(const WindowConfig& config) override;
  Status show_window(std::string_view label) override;
  Status hide_window(std::string_view label) override;
  Status focus_window(std::string_view label) override;
  Status set_window_size(std::string_view label, double width, double height) override;
  Status set_window_position(std::string_view label, double x, double y) override;
  Result<bool> is_window_visible(std::string_view label) override;
  Status set_window_focusable(std::string_view label, bool focusable) override;
  Status minimize_window(std::string_view label) override;
  Status unminimize_window(std::string_view label) override;
  Status toggle_maximize_window(std::string_view label) override;
  Status close_window(std::string_view label) override;
  Status start_window_drag(std::string_view label) override;
  std::vector<std::string> window_labels() override;
  std::optional<MonitorInfo> primary_monitor() override;
  void set_close_handler(std::function<bool(const std::string& label)> handler) override;
  Status set_window_icon(std::string_view label, std::string_view png) override;

  Status emit_all(std::string_view event, std::string_view payload_json) override;
  Status emit_to(std::string_view label, std::string_view event, std::string_view payload_json) override;
  Result<uint64_t> listen(std::string_view label, std::string_view event) override;
  Status unlisten(std::string_view label, uint64_t id) override;

  Status create_tray(const TrayConfig& config) override;
  Status set_tray_tooltip(std::string_view tooltip) override;
  void remove_tray() override;

  std::optional<std::filesystem::path> save_file_dialog(const SaveDialogOptions& options) override;
  std::optional<std::vector<std::filesystem::path>> open_file_dialog(const OpenDialogOptions& options) override;
  void message_dialog(std::string_view title, std::string_view text, MessageKind kind) override;
  Status open_path(const std::filesystem::path& path) override;
  std::filesystem::path resource_dir() override;

  bool post_to_main_thread(std::function<void()> work) override;
  void exit(int code) override;
  void restart() override;
  void start_again_if_restarting() override;

  struct Window;  // GTK side of one window (main thread only)
  struct Tray;

 private:
  friend struct Callbacks;
  bool on_main() const { return std::this_thread::get_id() == main_thread_; }
  void post(std::function<void()> work);
  // The first exit or restart: the loop asked to end (or not started); later ones return.
  void end_main_loop(int code, bool restart);
  // Runs a window operation on the main thread: at once when called there, posted otherwise.
  Status window_op(std::string_view label, std::function<void(Window&)> op);
  std::shared_ptr<Window> find(std::string_view label);
  void deliver(const std::vector<std::shared_ptr<Window>>& targets, std::string_view event, std::string_view payload);
  Status emit_matching(std::optional<std::string_view> label, std::string_view event, std::string_view payload);

  GtkFrameworkOptions options_;
  std::thread::id main_thread_;
  std::atomic<bool> quitting_{false};
  std::atomic<int> exit_code_{0};
  std::atomic<bool> restart_asked_{false};
  void* context_ = nullptr;  // WebKitWebContext
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Window>, std::less<>> windows_;
  std::function<bool(const std::string&)> close_handler_;
  std::unique_ptr<Tray> tray_;
  uint64_t next_listener_ = 1;
};

}  // namespace tavrin::platform
