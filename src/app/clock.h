#pragma once
// Wall-clock time and one-shot timers, both replaceable so that tests drive time themselves.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace tavrin {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since 1970-01-01 UTC.
  virtual uint64_t now_ms() const = 0;
};

// Whole milliseconds or microseconds from 1970-01-01 UTC to `t`; a time before 1970 (a system
// clock set back that far) counts as 0.
uint64_t ms_since_epoch(std::chrono::system_clock::time_point t);
uint64_t us_since_epoch(std::chrono::system_clock::time_point t);

class SystemClock final : public Clock {
 public:
  uint64_t now_ms() const override;
};

// One-shot timers. A callback runs once, at or after its due time, unless cancelled first.
class Timers {
 public:
  using TimerId = uint64_t;
  virtual ~Timers() = default;
  virtual TimerId schedule(std::chrono::milliseconds delay, std::function<void()> callback) = 0;
  // True when the timer was still pending and will not run.
  virtual bool cancel(TimerId id) = 0;
};

// Test time: a clock that only moves when told to, and timers that fire as it passes them.
// Callbacks run on the thread that calls advance(), in order of due time.
class ManualTime final : public Clock, public Timers {
 public:
  explicit ManualTime(uint64_t start_ms = 1'765'000'000'000ULL) : now_(start_ms) {}

  uint64_t now_ms() const override;
  TimerId schedule(std::chrono::milliseconds delay, std::function<void()> callback) override;
  bool cancel(TimerId id) override;

  void set_now(uint64_t ms);
  // Moves the clock forward, firing every timer that falls due on the way.
  void advance(std::chrono::milliseconds by);
  size_t pending() const;

 private:
  mutable std::mutex mutex_;
  uint64_t now_;
  TimerId next_id_ = 1;
  std::multimap<uint64_t, std::pair<TimerId, std::function<void()>>> due_;
};

}  // namespace tavrin
