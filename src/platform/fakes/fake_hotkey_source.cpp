// The in-process shortcut system for tests: held combinations, pressed keys and their events.
#include "platform/fakes/fake_hotkey_source.h"

#include <fmt/format.h>

namespace tavrin::platform {

Result<HotkeyWindow> FakeHotkeySource::create_window() {
  std::lock_guard lock(mutex_);
  if (!create_error_.empty()) {
    calls_.push_back("create:0");
    return AppError::hotkey(create_error_);
  }
  HotkeyWindow w = next_window_++;
  windows_.insert(w);
  calls_.push_back(fmt::format("create:{}", w));
  return w;
}

void FakeHotkeySource::destroy_window(HotkeyWindow window) {
  std::lock_guard lock(mutex_);
  calls_.push_back(fmt::format("destroy:{}", window));
  windows_.erase(window);
  std::erase_if(bindings_, [this, window](const auto& entry) {
    if (entry.first.first != window) return false;
    held_ids_.erase(entry.first.second);
    return true;
  });
}

std::optional<HotkeyFailure> FakeHotkeySource::register_hotkey(HotkeyWindow window, uint32_t id, uint32_t modifiers,
                                                               int32_t virtual_key) {
  std::lock_guard lock(mutex_);
  calls_.push_back(fmt::format("register:{}:{}", window, id));
  if (!windows_.contains(window)) return HotkeyFailure{HotkeyFailure::Kind::System, "Invalid window handle. (os error 1400)"};
  if (!register_error_.empty()) return HotkeyFailure{HotkeyFailure::Kind::System, register_error_};
  if (held_elsewhere_.contains({modifiers, virtual_key})) return HotkeyFailure{HotkeyFailure::Kind::AlreadyRegistered, {}};
  bindings_[{window, id}] = Binding{modifiers, virtual_key};
  return std::nullopt;
}

std::optional<HotkeyFailure> FakeHotkeySource::unregister_hotkey(HotkeyWindow window, uint32_t id) {
  std::lock_guard lock(mutex_);
  calls_.push_back(fmt::format("unregister:{}:{}", window, id));
  if (!unregister_error_.empty()) return HotkeyFailure{HotkeyFailure::Kind::System, unregister_error_};
  if (bindings_.erase({window, id}) == 0) {
    return HotkeyFailure{HotkeyFailure::Kind::System, "Hot key is not registered. (os error 1419)"};
  }
  held_ids_.erase(id);
  return std::nullopt;
}

void FakeHotkeySource::dispatch() {
  std::lock_guard lock(mutex_);
  ++dispatches_;
  while (!pending_.empty()) {
    queue_.push_back(pending_.front());
    pending_.pop_front();
  }
}

std::optional<HotkeyEvent> FakeHotkeySource::next_event() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return std::nullopt;
  HotkeyEvent e = queue_.front();
  queue_.pop_front();
  return e;
}

void FakeHotkeySource::wait(Timers& timers, std::optional<std::chrono::milliseconds> timeout) {
  // Without a timeout the wait lasts until something arrives; a day stands for that in test time.
  std::unique_lock lock(mutex_);
  timers.wait(lock, wake_cv_, timeout.value_or(std::chrono::hours(24)), [this] { return woken_ || !pending_.empty(); });
  woken_ = false;
  ++waits_;
}

void FakeHotkeySource::wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  wake_cv_.notify_all();
}

bool FakeHotkeySource::watching_release() const {
  std::lock_guard lock(mutex_);
  return !held_ids_.empty();
}

int FakeHotkeySource::waits() {
  std::lock_guard lock(mutex_);
  return waits_;
}

bool FakeHotkeySource::key_down(int32_t virtual_key) {
  std::lock_guard lock(mutex_);
  return keys_down_.contains(virtual_key);
}

void FakeHotkeySource::hold_elsewhere(uint32_t modifiers, int32_t virtual_key, bool held) {
  std::lock_guard lock(mutex_);
  if (held) {
    held_elsewhere_.insert({modifiers, virtual_key});
  } else {
    held_elsewhere_.erase({modifiers, virtual_key});
  }
}

void FakeHotkeySource::fail_create(std::string text) {
  std::lock_guard lock(mutex_);
  create_error_ = std::move(text);
}

void FakeHotkeySource::fail_register(std::string text) {
  std::lock_guard lock(mutex_);
  register_error_ = std::move(text);
}

void FakeHotkeySource::fail_unregister(std::string text) {
  std::lock_guard lock(mutex_);
  unregister_error_ = std::move(text);
}

void FakeHotkeySource::set_key(int32_t virtual_key, bool down) {
  std::lock_guard lock(mutex_);
  if (down) {
    keys_down_.insert(virtual_key);
  } else {
    keys_down_.erase(virtual_key);
  }
}

bool FakeHotkeySource::press(uint32_t modifiers, int32_t virtual_key) {
  std::unique_lock lock(mutex_);
  for (const auto& [key, binding] : bindings_) {
    if (binding.modifiers == modifiers && binding.virtual_key == virtual_key) {
      pending_.push_back({key.second, HotkeyState::Pressed});
      held_ids_.insert(key.second);
      lock.unlock();
      wake_cv_.notify_all();
      return true;
    }
  }
  return false;
}

void FakeHotkeySource::release(int32_t virtual_key) {
  std::unique_lock lock(mutex_);
  for (const auto& [key, binding] : bindings_) {
    if (binding.virtual_key == virtual_key) {
      pending_.push_back({key.second, HotkeyState::Released});
      held_ids_.erase(key.second);
      lock.unlock();
      wake_cv_.notify_all();
      return;
    }
  }
}

std::optional<std::string> FakeHotkeySource::session_warning() const {
  std::lock_guard lock(mutex_);
  return session_warning_;
}

void FakeHotkeySource::set_session_warning(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  session_warning_ = std::move(text);
}

void FakeHotkeySource::queue_event(HotkeyEvent event) {
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(event);
  }
  wake_cv_.notify_all();
}

std::vector<std::string> FakeHotkeySource::calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

void FakeHotkeySource::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

std::set<HotkeyWindow> FakeHotkeySource::live_windows() {
  std::lock_guard lock(mutex_);
  return windows_;
}

std::set<std::pair<HotkeyWindow, uint32_t>> FakeHotkeySource::registrations() {
  std::lock_guard lock(mutex_);
  std::set<std::pair<HotkeyWindow, uint32_t>> out;
  for (const auto& entry : bindings_) out.insert(entry.first);
  return out;
}

int FakeHotkeySource::dispatches() {
  std::lock_guard lock(mutex_);
  return dispatches_;
}

}  // namespace tavrin::platform
