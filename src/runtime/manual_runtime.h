#pragma once
// The runtime of logic tests: queued work runs on the thread that drives it (the test's own),
// one item at a time in the order queued, until nothing is left; time is a ManualTime whose
// advances run the queue before the first timer and after each one. Blocking work runs at once
// on the thread that starts it. Deterministic: no thread of its own.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "runtime/tasks.h"

namespace tavrin {

class ManualRuntime final : public TaskRuntime {
 public:
  explicit ManualRuntime(ManualTime& time);
  ~ManualRuntime() override;
  ManualRuntime(const ManualRuntime&) = delete;
  ManualRuntime& operator=(const ManualRuntime&) = delete;

  bool spawn(std::function<void()> task) override;
  // Every serial executor shares the one queue, which keeps posting order anyway.
  std::shared_ptr<Executor> make_serial() override;
  Timers& timers() override { return time_; }
  // Runs the queue until idle.
  void wait_idle() override { run_until_idle(); }
  // Refuses further work, cancels pending timers, then runs what is queued.
  void shutdown() override;

  // Runs queued work, including work it queues, until none is left; returns how many items
  // ran. A call from inside queued work returns 0 at once (the outer call goes on).
  size_t run_until_idle();
  // Runs the oldest queued item, if any.
  bool run_one();
  size_t queued() const;

 private:
  class Queue;
  bool post_blocking(std::function<void()> work) override;
  bool push(std::function<void()> work);

  ManualTime& time_;
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread::id running_on_;
};

}  // namespace tavrin
