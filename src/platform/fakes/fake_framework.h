#pragma once
// An in-process framework for tests: windows are records, events and calls are kept in order,
// and main-thread work waits in a queue that the test drains.

#include <deque>
#include <map>
#include <mutex>

#include "platform/framework.h"

namespace tavrin::platform {

class FakeFramework final : public Framework {
 public:
  struct Event {
    std::string target;  // "*" for every window, or a window label
    std::string name;
    std::string payload;
    bool under_lock = false;  // whether the emitting thread held the runtime lock
    bool operator==(const Event& o) const { return target == o.target && name == o.name && payload == o.payload; }
  };
  struct FakeWindow {
    WindowConfig config;
    bool visible = false;
    bool focused = false;
    double width = 0, height = 0;
    double x = 0, y = 0;
    bool focusable = true;
    bool minimized = false;
    bool maximized = false;
  };

  FakeFramework();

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
  Result<uint64_t> listen(std::string_view label, std::string_view event) override;
  Status unlisten(std::string_view label, uint64_t id) override;
  std::optional<std::vector<std::filesystem::path>> open_file_dialog(const OpenDialogOptions& options) override;
  void message_dialog(std::string_view title, std::string_view text, MessageKind kind) override;
  Status emit_all(std::string_view event, std::string_view payload_json) override;
  Status emit_to(std::string_view label, std::string_view event, std::string_view payload_json) override;
  Status create_tray(const TrayConfig& config) override;
  Status set_tray_tooltip(std::string_view tooltip) override;
  void remove_tray() override;
  std::optional<std::filesystem::path> save_file_dialog(const SaveDialogOptions& options) override;
  Status open_path(const std::filesystem::path& path) override;
  std::filesystem::path resource_dir() override;
  bool post_to_main_thread(std::function<void()> work) override;
  void exit(int code) override;
  void restart() override;
  void start_again_if_restarting() override;

  // --- what the tests look at and steer ------------------------------------------
  std::vector<Event> events() const;
  std::vector<Event> events_named(std::string_view name) const;
  void clear_events();
  std::vector<std::string> calls() const;  // every other call, as "name(args)"
  std::optional<FakeWindow> window(std::string_view label) const;
  std::optional<TrayConfig> tray() const;
  std::string tray_tooltip() const;
  std::optional<int> exit_code() const;
  bool restarted() const;
  // Called by start_again_if_restarting after a restart, in place of starting a new program.
  void set_on_start_again(std::function<void()> hook);
  // Called on the emitting thread with every event emitted to all windows, as a page would see
  // it arrive (before the emission returns).
  void set_on_emit(std::function<void(const std::string& event, const std::string& payload)> hook);
  // Called by message_dialog (the box open) with its text, as what happens while a user reads it.
  void set_on_message_dialog(std::function<void(const std::string& text)> hook);

  void set_save_dialog_answer(std::optional<std::filesystem::path> answer);
  void set_resource_dir(std::filesystem::path dir);
  void set_open_path_error(std::optional<AppError> error);
  void set_emit_fails(bool fails);
  void set_primary_monitor(std::optional<MonitorInfo> monitor);
  void set_window_call_error(std::optional<AppError> error);  // every window operation fails

  // --- the main thread ------------------------------------------------------------
  // Runs the queued main-thread work on the calling thread, marked as the main thread, until
  // none is left, each item under the framework's main-thread contract (an exception is logged
  // and ends that item only); returns how many items ran.
  size_t drain_main_thread();
  size_t main_thread_queued() const;
  // Unless the main thread is held, a wait for the main thread runs the queue at once, on the
  // waiting thread marked as the main thread (so a lock taken there is caught). While held, a
  // wait really waits, until the test drains the queue or its timeout passes on the test's time.
  void hold_main_thread(bool held);
  // Threads waiting right now for main-thread work to finish.
  int main_thread_waiters() const;
  // After this, posted work is refused, as by a main loop that has ended.
  void end_main_loop();

 protected:
  bool await_main_thread(const std::shared_ptr<MainThreadWait>& wait,
                         std::optional<std::chrono::milliseconds> timeout) override;

 private:
  void record(std::string call);

  mutable std::mutex mutex_;
  std::map<std::string, FakeWindow, std::less<>> windows_;
  std::vector<Event> events_;
  std::vector<std::string> calls_;
  std::optional<TrayConfig> tray_;
  std::string tooltip_;
  std::optional<int> exit_code_;
  bool restarted_ = false;
  std::function<void()> on_start_again_;
  std::function<void(const std::string&)> on_message_dialog_;
  std::function<void(const std::string&, const std::string&)> on_emit_;
  bool ended_ = false;  // the first exit or restart was asked
  bool emit_fails_ = false;
  std::optional<std::filesystem::path> save_answer_;
  std::filesystem::path resource_dir_;
  std::optional<AppError> open_path_error_;
  std::optional<MonitorInfo> monitor_ = MonitorInfo{1920, 1080, 1};
  std::optional<AppError> window_error_;
  std::function<bool(const std::string&)> close_handler_;
  uint64_t listen_ids_ = 0;
  std::deque<std::function<void()>> main_queue_;
  bool main_held_ = false;
  bool main_ended_ = false;
  int main_waiters_ = 0;
};

}  // namespace tavrin::platform
