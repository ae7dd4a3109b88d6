#pragma once
// The asynchronous runtime: a worker pool for independent commands, serial executors for work
// that must keep its order (the shortcut watcher's tasks, each dictation's steps and timers), a
// separate pool for blocking work (model loads, the transcription pipeline, file work), and the
// runtime's timers. ThreadPoolRuntime is the real one; ManualRuntime (manual_runtime.h) runs
// everything on the test's thread.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "base/clock.h"
#include "base/thread_checks.h"
#include "runtime/executor.h"

namespace tavrin {

class TaskRuntime {
 public:
  virtual ~TaskRuntime() = default;

  // Starts independent work on the worker pool and returns at once; tasks started one after
  // the other may run in any order. False (nothing will run) once the runtime is shutting
  // down. An exception that escapes a task is logged.
  virtual bool spawn(std::function<void()> task) = 0;

  // A new serial executor: its work runs one item at a time, in the order posted, on the
  // worker pool. Valid while the runtime lives.
  virtual std::shared_ptr<Executor> make_serial() = 0;

  // Runs blocking work on the blocking pool; the future carries its result (or its exception;
  // a future_error when the runtime refused the work).
  template <class F>
  auto spawn_blocking(F&& work) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(work));
    auto future = task->get_future();
    post_blocking([task] { (*task)(); });
    return future;
  }

  // Runs a task on the worker pool and blocks the calling thread until it has finished.
  // Never on the main thread (it must not wait for a task that may take the runtime lock).
  template <class F>
  auto block_on(F&& work) -> std::invoke_result_t<F> {
    check(!on_main_thread(), "the main thread blocks on a runtime task");
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(work));
    auto future = task->get_future();
    spawn([task] { (*task)(); });
    return future.get();
  }

  // The timers of this runtime; shutdown cancels the pending ones.
  virtual Timers& timers() = 0;

  // Waits until every task started so far (and every task they started) has finished.
  virtual void wait_idle() = 0;

  // Refuses further work, cancels pending timers, lets queued work finish and joins.
  virtual void shutdown() = 0;

 protected:
  virtual bool post_blocking(std::function<void()> work) = 0;
};

// Runs a task body, logging an exception that escapes it.
void run_logged(const std::function<void()>& task);

// The runtime's description of blocking work that did not finish, from what its result threw:
// it names the task (a new number each call) and says that it was cancelled (a result that
// will never come) or panicked (with the message when there is one).
std::string describe_failed_task(std::exception_ptr failure);

class AsioTimers;

// The real runtime on Asio thread pools.
class ThreadPoolRuntime final : public TaskRuntime {
 public:
  // Worker threads may be held by waits (the 2 s shortcut handshake, insertion sleeps, the
  // runtime lock), so the pool is much larger than the processor count on small machines.
  static size_t default_worker_threads();
  static size_t default_blocking_threads();

  explicit ThreadPoolRuntime(size_t workers = default_worker_threads(), size_t blocking = default_blocking_threads());
  ~ThreadPoolRuntime() override;
  ThreadPoolRuntime(const ThreadPoolRuntime&) = delete;
  ThreadPoolRuntime& operator=(const ThreadPoolRuntime&) = delete;

  bool spawn(std::function<void()> task) override;
  std::shared_ptr<Executor> make_serial() override;
  Timers& timers() override;
  void wait_idle() override;
  void shutdown() override;

 private:
  friend class AsioTimers;
  class Serial;
  struct Pools;

  bool post_blocking(std::function<void()> work) override;
  bool admit();
  void finished();
  void on_shutdown(std::function<void()> hook);

  std::unique_ptr<Pools> pools_;
  std::mutex mutex_;
  std::condition_variable idle_cv_;
  size_t in_flight_ = 0;
  bool stopping_ = false;
  std::atomic<bool> joined_{false};
  std::vector<std::function<void()>> shutdown_hooks_;
  std::unique_ptr<AsioTimers> timers_;
};

// Real timers on the worker pool of a ThreadPoolRuntime; the runtime's shutdown cancels them.
class AsioTimers final : public Timers {
 public:
  explicit AsioTimers(ThreadPoolRuntime& runtime);
  ~AsioTimers() override;
  TimerId schedule(std::chrono::milliseconds delay, std::function<void()> callback) override;
  bool cancel(TimerId id) override;
  bool wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::chrono::milliseconds timeout,
            const std::function<bool()>& ready) override;
  // Cancels every pending timer and refuses new ones (which then never fire).
  void close();

 private:
  struct Shared;
  ThreadPoolRuntime& runtime_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace tavrin
