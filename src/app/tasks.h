#pragma once
// The asynchronous runtime: a worker pool for commands and dictation steps, a separate pool for
// blocking work (model loads, the transcription pipeline, file work), and real timers.

#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <type_traits>
#include <unordered_map>

#include "app/clock.h"

namespace tavrin {

class TaskRuntime {
 public:
  // Worker threads may be held by waits (the 2 s shortcut handshake, insertion sleeps, the
  // runtime lock), so the pool is much larger than the processor count on small machines.
  static size_t default_worker_threads();
  static size_t default_blocking_threads();

  explicit TaskRuntime(size_t workers = default_worker_threads(), size_t blocking = default_blocking_threads());
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Starts a task on the worker pool and returns at once.
  void spawn(std::function<void()> task);

  // Runs blocking work on the blocking pool; the future carries its result (or its exception).
  template <class F>
  auto spawn_blocking(F&& work) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(work));
    auto future = task->get_future();
    post_blocking([task] { (*task)(); });
    return future;
  }

  // Runs a task on the worker pool and blocks the calling thread until it has finished.
  // For synchronous code (the main thread) that must wait for runtime work.
  template <class F>
  auto block_on(F&& work) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(work));
    auto future = task->get_future();
    spawn([task] { (*task)(); });
    return future.get();
  }

  // Waits until every task started so far (and every task they started) has finished.
  void wait_idle();

  // Stops accepting work and joins both pools.
  void shutdown();

  asio::thread_pool& workers() { return workers_; }

 private:
  void post_blocking(std::function<void()> work);
  void finished();

  asio::thread_pool workers_;
  asio::thread_pool blocking_;
  std::mutex idle_mutex_;
  std::condition_variable idle_cv_;
  size_t in_flight_ = 0;
  std::atomic<bool> stopped_{false};
};

// Real timers on the worker pool of a TaskRuntime.
class AsioTimers final : public Timers {
 public:
  explicit AsioTimers(TaskRuntime& runtime);
  ~AsioTimers() override;
  TimerId schedule(std::chrono::milliseconds delay, std::function<void()> callback) override;
  bool cancel(TimerId id) override;

 private:
  struct Entry;
  struct Shared;
  TaskRuntime& runtime_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace tavrin
