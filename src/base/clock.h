#pragma once
// The one time source: wall-clock and monotonic time, one-shot timers, and blocking waits
// bounded by those timers. All of it is replaceable, so that tests drive time themselves.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace tavrin {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since 1970-01-01 UTC.
  virtual uint64_t now_ms() const = 0;
  // Milliseconds from an arbitrary start; never goes back, not moved by changes of wall time.
  virtual uint64_t monotonic_ms() const = 0;
};

// Whole milliseconds or microseconds from 1970-01-01 UTC to `t`; a time before 1970 (a system
// clock set back that far) counts as 0.
uint64_t ms_since_epoch(std::chrono::system_clock::time_point t);
uint64_t us_since_epoch(std::chrono::system_clock::time_point t);

class SystemClock final : public Clock {
 public:
  uint64_t now_ms() const override;
  uint64_t monotonic_ms() const override;
};

// One-shot timers. A callback runs once, at or after its due time, unless cancelled first.
// Every sleep and every timeout of the system goes through them.
class Timers {
 public:
  using TimerId = uint64_t;
  virtual ~Timers() = default;
  virtual TimerId schedule(std::chrono::milliseconds delay, std::function<void()> callback) = 0;
  // True when the timer was still pending and will not run.
  virtual bool cancel(TimerId id) = 0;

  // Blocks the calling thread until `ready()` holds or `timeout` has passed on this time
  // source. `lock` holds `mutex`, which guards what `ready()` reads; whoever makes it true
  // notifies `cv`. Returns ready().
  virtual bool wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                    std::chrono::milliseconds timeout, const std::function<bool()>& ready) = 0;
};

// Blocks the calling thread for `duration` of the timers' time.
void sleep_for(Timers& timers, std::chrono::milliseconds duration);

// Test time: a clock that only moves when told to, and timers that fire as it passes them.
// Callbacks run on the thread that calls advance(), in order of due time.
//
// The driver thread (the one that built the object, unless set otherwise) is the test's own
// thread: a blocking wait there cannot be ended by anyone else, so it moves the clock to its
// deadline at once (virtual time) and returns. A wait on any other thread lasts until the
// driver advances the clock past its deadline, or until it is ready.
class ManualTime final : public Clock, public Timers {
 public:
  explicit ManualTime(uint64_t start_ms = 1'765'000'000'000ULL);

  uint64_t now_ms() const override;
  uint64_t monotonic_ms() const override;
  TimerId schedule(std::chrono::milliseconds delay, std::function<void()> callback) override;
  bool cancel(TimerId id) override;
  bool wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::chrono::milliseconds timeout,
            const std::function<bool()>& ready) override;

  // Sets the wall time; monotonic time does not move.
  void set_now(uint64_t ms);
  // Moves the clock forward, firing every timer that falls due on the way. With a settle hook
  // installed (the manual executor), queued work runs before the first timer and after each.
  void advance(std::chrono::milliseconds by);
  size_t pending() const;
  // Drops every pending timer.
  void cancel_all();

  void set_driver_thread(std::thread::id id);
  bool on_driver_thread() const;
  // Runs the queued work of whatever executes on this time (see ManualExecutor).
  void set_settle(std::function<void()> settle);

 private:
  void settle();

  mutable std::mutex mutex_;
  std::condition_variable callback_done_;
  uint64_t now_;
  uint64_t monotonic_ = 0;
  TimerId next_id_ = 1;
  TimerId running_ = 0;
  std::thread::id driver_;
  std::function<void()> settle_;
  std::multimap<uint64_t, std::pair<TimerId, std::function<void()>>> due_;
};

}  // namespace tavrin
