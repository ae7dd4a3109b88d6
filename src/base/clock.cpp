// The system clock, test time, and sleeps through the timers.
#include "base/clock.h"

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

uint64_t SystemClock::monotonic_ms() const {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void sleep_for(Timers& timers, std::chrono::milliseconds duration) {
  std::mutex mutex;
  std::condition_variable cv;
  std::unique_lock lock(mutex);
  (void)timers.wait(lock, cv, duration, [] { return false; });
}

ManualTime::ManualTime(uint64_t start_ms) : now_(start_ms), driver_(std::this_thread::get_id()) {}

uint64_t ManualTime::now_ms() const {
  std::lock_guard lock(mutex_);
  return now_;
}

uint64_t ManualTime::monotonic_ms() const {
  std::lock_guard lock(mutex_);
  return monotonic_;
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

bool ManualTime::wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::chrono::milliseconds timeout,
                      const std::function<bool()>& ready) {
  if (ready()) return true;
  if (on_driver_thread()) {
    // Nobody else moves the clock: the whole timeout passes at once.
    std::lock_guard time_lock(mutex_);
    const uint64_t step = static_cast<uint64_t>(std::max<int64_t>(0, timeout.count()));
    now_ += step;
    monotonic_ += step;
    return ready();
  }
  bool expired = false;
  std::mutex* waiter_mutex = lock.mutex();
  const TimerId id = schedule(timeout, [&expired, &cv, waiter_mutex] {
    {
      std::lock_guard waiter_lock(*waiter_mutex);
      expired = true;
    }
    cv.notify_all();
  });
  cv.wait(lock, [&] { return expired || ready(); });
  if (!cancel(id)) {
    // The timer is firing on the driver thread; it touches `expired` until it returns.
    lock.unlock();
    {
      std::unique_lock time_lock(mutex_);
      callback_done_.wait(time_lock, [&] { return running_ != id; });
    }
    lock.lock();
  }
  return ready();
}

void ManualTime::set_now(uint64_t ms) {
  std::lock_guard lock(mutex_);
  now_ = ms;
}

void ManualTime::settle() {
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    hook = settle_;
  }
  if (hook) hook();
}

void ManualTime::advance(std::chrono::milliseconds by) {
  settle();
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
        if (target > now_) {
          monotonic_ += target - now_;
          now_ = target;
        }
        return;
      }
      if (it->first > now_) {
        monotonic_ += it->first - now_;
        now_ = it->first;
      }
      running_ = it->second.first;
      callback = std::move(it->second.second);
      due_.erase(it);
    }
    callback();
    {
      std::lock_guard lock(mutex_);
      running_ = 0;
    }
    callback_done_.notify_all();
    settle();
  }
}

size_t ManualTime::pending() const {
  std::lock_guard lock(mutex_);
  return due_.size();
}

void ManualTime::cancel_all() {
  std::lock_guard lock(mutex_);
  due_.clear();
}

void ManualTime::set_driver_thread(std::thread::id id) {
  std::lock_guard lock(mutex_);
  driver_ = id;
}

bool ManualTime::on_driver_thread() const {
  std::lock_guard lock(mutex_);
  return driver_ == std::this_thread::get_id();
}

void ManualTime::set_settle(std::function<void()> settle) {
  std::lock_guard lock(mutex_);
  settle_ = std::move(settle);
}

}  // namespace tavrin
