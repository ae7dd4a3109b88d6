#include "app/clock.h"

#include <vector>

namespace tavrin {

namespace {
template <class Unit>
uint64_t count_since_epoch(std::chrono::system_clock::time_point t) {
  const auto count = std::chrono::duration_cast<Unit>(t.time_since_epoch()).count();
  return count > 0 ? static_cast<uint64_t>(count) : 0;
}
}  // namespace

uint64_t ms_since_epoch(std::chrono::system_clock::time_point t) {
  return count_since_epoch<std::chrono::milliseconds>(t);
}
uint64_t us_since_epoch(std::chrono::system_clock::time_point t) {
  return count_since_epoch<std::chrono::microseconds>(t);
}

uint64_t SystemClock::now_ms() const { return ms_since_epoch(std::chrono::system_clock::now()); }

uint64_t ManualTime::now_ms() const {
  std::lock_guard lock(mutex_);
  return now_;
}

Timers::TimerId ManualTime::schedule(std::chrono::milliseconds delay, std::function<void()> callback) {
  std::lock_guard lock(mutex_);
  TimerId id = next_id_++;
  uint64_t at = now_ + static_cast<uint64_t>(std::max<int64_t>(0, delay.count()));
  due_.emplace(at, std::make_pair(id, std::move(callback)));
  return id;
}

bool ManualTime::cancel(TimerId id) {
  std::lock_guard lock(mutex_);
  for (auto it = due_.begin(); it != due_.end(); ++it) {
    if (it->second.first == id) {
      due_.erase(it);
      return true;
    }
  }
  return false;
}

void ManualTime::set_now(uint64_t ms) {
  std::lock_guard lock(mutex_);
  now_ = ms;
}

void ManualTime::advance(std::chrono::milliseconds by) {
  uint64_t target;
  {
    std::lock_guard lock(mutex_);
    target = now_ + static_cast<uint64_t>(by.count());
  }
  for (;;) {
    std::function<void()> callback;
    {
      std::lock_guard lock(mutex_);
      auto it = due_.begin();
      if (it == due_.end() || it->first > target) {
        now_ = target;
        return;
      }
      now_ = std::max(now_, it->first);
      callback = std::move(it->second.second);
      due_.erase(it);
    }
    callback();
  }
}

size_t ManualTime::pending() const {
  std::lock_guard lock(mutex_);
  return due_.size();
}

}  // namespace tavrin
