// The in-process framework for tests: window records, kept events and calls, the main-thread queue.
#include "platform/fakes/fake_framework.h"

#include <fmt/format.h>

#include "base/thread_checks.h"

namespace tavrin::platform {

namespace {
Status no_window(std::string_view label) { return AppError::other(fmt::format("window not found: {}", label)); }
}  // namespace

FakeFramework::FakeFramework() : resource_dir_(std::filesystem::path(TAVRIN_BUILD_DIR) / "resources") {
  WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.width = 900;
  main.height = 620;
  main.decorations = false;
  FakeWindow w;
  w.config = main;
  w.visible = true;
  w.width = main.width;
  w.height = main.height;
  windows_.emplace("main", w);
}

void FakeFramework::record(std::string call) { calls_.push_back(std::move(call)); }

bool FakeFramework::has_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  return windows_.find(label) != windows_.end();
}

Status FakeFramework::create_window(const WindowConfig& config) {
  std::lock_guard lock(mutex_);
  record(fmt::format("create_window({})", config.label));
  if (windows_.count(config.label)) return AppError::other(fmt::format("a window labelled `{}` already exists", config.label));
  FakeWindow w;
  w.config = config;
  w.visible = config.visible;
  w.width = config.width;
  w.height = config.height;
  windows_.emplace(config.label, w);
  return {};
}

Status FakeFramework::show_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  record(fmt::format("show_window({})", label));
  if (window_error_) return *window_error_;
  auto it = windows_.find(label);
  if (it == windows_.end()) return no_window(label);
  it->second.visible = true;
  return {};
}

Status FakeFramework::hide_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  record(fmt::format("hide_window({})", label));
  if (window_error_) return *window_error_;
  auto it = windows_.find(label);
  if (it == windows_.end()) return no_window(label);
  it->second.visible = false;
  it->second.focused = false;
  return {};
}

Status FakeFramework::focus_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  record(fmt::format("focus_window({})", label));
  if (window_error_) return *window_error_;
  auto it = windows_.find(label);
  if (it == windows_.end()) return no_window(label);
  it->second.focused = true;
  return {};
}

Status FakeFramework::set_window_size(std::string_view label, double width, double height) {
  std::lock_guard lock(mutex_);
  record(fmt::format("set_window_size({}, {}, {})", label, width, height));
  if (window_error_) return *window_error_;
  auto it = windows_.find(label);
  if (it == windows_.end()) return no_window(label);
  it->second.width = width;
  it->second.height = height;
  return {};
}

Status FakeFramework::set_window_position(std::string_view label, double x, double y) {
  std::lock_guard lock(mutex_);
  record(fmt::format("set_window_position({}, {}, {})", label, x, y));
  auto it = windows_.find(label);
  if (it == windows_.end()) return no_window(label);
  it->second.x = x;
  it->second.y = y;
  return {};
}

Result<bool> FakeFramework::is_window_visible(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return no_window(label).error();
  return it->second.visible;
}

Status FakeFramework::emit_all(std::string_view event, std::string_view payload_json) {
  std::function<void(const std::string&, const std::string&)> hook;
  {
    std::lock_guard lock(mutex_);
    if (emit_fails_) return AppError::other("emit failed");
    events_.push_back({"*", std::string(event), std::string(payload_json), runtime_lock_depth() > 0});
    hook = on_emit_;
  }
  if (hook) hook(std::string(event), std::string(payload_json));
  return {};
}

void FakeFramework::set_on_emit(std::function<void(const std::string& event, const std::string& payload)> hook) {
  std::lock_guard lock(mutex_);
  on_emit_ = std::move(hook);
}

Status FakeFramework::emit_to(std::string_view label, std::string_view event, std::string_view payload_json) {
  std::lock_guard lock(mutex_);
  if (emit_fails_) return AppError::other("emit failed");
  events_.push_back({std::string(label), std::string(event), std::string(payload_json), runtime_lock_depth() > 0});
  return {};
}

Status FakeFramework::create_tray(const TrayConfig& config) {
  std::lock_guard lock(mutex_);
  record("create_tray()");
  tray_ = config;
  tooltip_ = config.tooltip;
  return {};
}

void FakeFramework::remove_tray() {
  std::lock_guard lock(mutex_);
  record("remove_tray()");
  tray_.reset();
}

Status FakeFramework::set_tray_tooltip(std::string_view tooltip) {
  std::lock_guard lock(mutex_);
  tooltip_ = std::string(tooltip);
  return {};
}

std::optional<std::filesystem::path> FakeFramework::save_file_dialog(const SaveDialogOptions& options) {
  std::lock_guard lock(mutex_);
  record(fmt::format("save_file_dialog({})", options.default_filename));
  return save_answer_;
}

Status FakeFramework::open_path(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  record(fmt::format("open_path({})", path.string()));
  if (open_path_error_) return *open_path_error_;
  return {};
}

std::filesystem::path FakeFramework::resource_dir() {
  std::lock_guard lock(mutex_);
  return resource_dir_;
}

bool FakeFramework::post_to_main_thread(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  if (main_ended_) return false;
  main_queue_.push_back(std::move(work));
  return true;
}

bool FakeFramework::await_main_thread(const std::shared_ptr<MainThreadWait>& wait,
                                      std::optional<std::chrono::milliseconds> timeout) {
  bool held;
  {
    std::lock_guard lock(mutex_);
    held = main_held_;
    if (held) ++main_waiters_;
  }
  if (!held) {
    // Nobody else drains: this thread plays the main loop, and the work has run after it.
    drain_main_thread();
    return Framework::await_main_thread(wait, std::chrono::milliseconds(0));
  }
  const bool finished = Framework::await_main_thread(wait, timeout);
  std::lock_guard lock(mutex_);
  --main_waiters_;
  return finished;
}

size_t FakeFramework::drain_main_thread() {
  MainThreadScope main;
  size_t ran = 0;
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (main_queue_.empty()) return ran;
      work = std::move(main_queue_.front());
      main_queue_.pop_front();
    }
    (void)run_main_thread_work(work);
    ++ran;
  }
}

void FakeFramework::end_main_loop() {
  std::lock_guard lock(mutex_);
  main_ended_ = true;
}

size_t FakeFramework::main_thread_queued() const {
  std::lock_guard lock(mutex_);
  return main_queue_.size();
}

void FakeFramework::hold_main_thread(bool held) {
  std::lock_guard lock(mutex_);
  main_held_ = held;
}

int FakeFramework::main_thread_waiters() const {
  std::lock_guard lock(mutex_);
  return main_waiters_;
}

void FakeFramework::exit(int code) {
  std::lock_guard lock(mutex_);
  record(fmt::format("exit({})", code));
  if (ended_) return;
  ended_ = true;
  exit_code_ = code;
}

void FakeFramework::restart() {
  std::lock_guard lock(mutex_);
  record("restart()");
  if (ended_) return;
  ended_ = true;
  restarted_ = true;
}

void FakeFramework::start_again_if_restarting() {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    if (!restarted_) return;
    record("start_again()");
    hook = on_start_again_;
  }
  if (hook) hook();
}

void FakeFramework::set_on_start_again(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  on_start_again_ = std::move(hook);
}

std::vector<FakeFramework::Event> FakeFramework::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<FakeFramework::Event> FakeFramework::events_named(std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::vector<Event> out;
  for (const auto& e : events_)
    if (e.name == name) out.push_back(e);
  return out;
}

void FakeFramework::clear_events() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

std::vector<std::string> FakeFramework::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::optional<FakeFramework::FakeWindow> FakeFramework::window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

std::optional<TrayConfig> FakeFramework::tray() const {
  std::lock_guard lock(mutex_);
  return tray_;
}

std::string FakeFramework::tray_tooltip() const {
  std::lock_guard lock(mutex_);
  return tooltip_;
}

std::optional<int> FakeFramework::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

bool FakeFramework::restarted() const {
  std::lock_guard lock(mutex_);
  return restarted_;
}

void FakeFramework::set_save_dialog_answer(std::optional<std::filesystem::path> answer) {
  std::lock_guard lock(mutex_);
  save_answer_ = std::move(answer);
}

void FakeFramework::set_resource_dir(std::filesystem::path dir) {
  std::lock_guard lock(mutex_);
  resource_dir_ = std::move(dir);
}

void FakeFramework::set_open_path_error(std::optional<AppError> error) {
  std::lock_guard lock(mutex_);
  open_path_error_ = std::move(error);
}

void FakeFramework::set_emit_fails(bool fails) {
  std::lock_guard lock(mutex_);
  emit_fails_ = fails;
}

Status FakeFramework::set_window_focusable(std::string_view label, bool focusable) {
  std::lock_guard lock(mutex_);
  record(fmt::format("set_window_focusable({}, {})", label, focusable));
  if (window_error_) return *window_error_;
  auto it = windows_.find(label);
  if (it == windows_.end()) return no_window(label);
  it->second.focusable = focusable;
  return {};
}

Status FakeFramework::minimize_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  record(fmt::format("minimize_window({})", label));
  auto it = windows_.find(label);
  if (it == windows_.end()) return no_window(label);
  it->second.minimized = true;
  return {};
}

Status FakeFramework::unminimize_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  record(fmt::format("unminimize_window({})", label));
  auto it = windows_.find(label);
  if (it == windows_.end()) return no_window(label);
  it->second.minimized = false;
  return {};
}

Status FakeFramework::toggle_maximize_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  record(fmt::format("toggle_maximize_window({})", label));
  auto it = windows_.find(label);
  if (it == windows_.end()) return no_window(label);
  it->second.maximized = !it->second.maximized;
  return {};
}

Status FakeFramework::close_window(std::string_view label) {
  std::function<bool(const std::string&)> handler;
  {
    std::lock_guard lock(mutex_);
    record(fmt::format("close_window({})", label));
    if (windows_.find(label) == windows_.end()) return no_window(label);
    handler = close_handler_;
  }
  if (handler && handler(std::string(label))) return {};
  std::lock_guard lock(mutex_);
  windows_.erase(windows_.find(label));
  return {};
}

Status FakeFramework::start_window_drag(std::string_view label) {
  std::lock_guard lock(mutex_);
  record(fmt::format("start_window_drag({})", label));
  if (windows_.find(label) == windows_.end()) return no_window(label);
  return {};
}

std::vector<std::string> FakeFramework::window_labels() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (auto& [label, w] : windows_) out.push_back(label);
  return out;
}

std::optional<MonitorInfo> FakeFramework::primary_monitor() {
  std::lock_guard lock(mutex_);
  return monitor_;
}

void FakeFramework::set_close_handler(std::function<bool(const std::string& label)> handler) {
  std::lock_guard lock(mutex_);
  close_handler_ = std::move(handler);
}

Status FakeFramework::set_window_icon(std::string_view label, std::string_view png) {
  std::lock_guard lock(mutex_);
  record(fmt::format("set_window_icon({}, {} bytes)", label, png.size()));
  if (windows_.find(label) == windows_.end()) return no_window(label);
  return {};
}

Result<uint64_t> FakeFramework::listen(std::string_view label, std::string_view event) {
  std::lock_guard lock(mutex_);
  record(fmt::format("listen({}, {})", label, event));
  if (windows_.find(label) == windows_.end()) return AppError::other(fmt::format("window not found: {}", label));
  return ++listen_ids_;
}

Status FakeFramework::unlisten(std::string_view label, uint64_t id) {
  std::lock_guard lock(mutex_);
  record(fmt::format("unlisten({}, {})", label, id));
  return {};
}

std::optional<std::vector<std::filesystem::path>> FakeFramework::open_file_dialog(const OpenDialogOptions& options) {
  std::lock_guard lock(mutex_);
  record(fmt::format("open_file_dialog({})", options.filters.empty() ? "" : options.filters.front().first));
  if (!save_answer_) return std::nullopt;
  return std::vector<std::filesystem::path>{*save_answer_};
}

void FakeFramework::message_dialog(std::string_view title, std::string_view text, MessageKind) {
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard lock(mutex_);
    record(fmt::format("message_dialog({}, {})", title, text));
    hook = on_message_dialog_;
  }
  if (hook) hook(std::string(text));
}

void FakeFramework::set_on_message_dialog(std::function<void(const std::string& text)> hook) {
  std::lock_guard lock(mutex_);
  on_message_dialog_ = std::move(hook);
}

void FakeFramework::set_primary_monitor(std::optional<MonitorInfo> monitor) {
  std::lock_guard lock(mutex_);
  monitor_ = monitor;
}

void FakeFramework::set_window_call_error(std::optional<AppError> error) {
  std::lock_guard lock(mutex_);
  window_error_ = std::move(error);
}

}  // namespace tavrin::platform
