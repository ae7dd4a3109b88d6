// The real runtime: Asio thread pools, strands for ordered work, and steady timers; and the text
// that describes a task that failed.
#include "runtime/tasks.h"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <unordered_map>

#include <fmt/format.h>

#include "base/error.h"
#include "base/logging.h"

namespace tavrin {

namespace {
constexpr const char* kTarget = "tavrin_lib::runtime";
}  // namespace

void run_logged(const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& e) {
    log_error(kTarget, "A task ended with an uncaught exception: {}", e.what());
  } catch (...) {
    log_error(kTarget, "A task ended with an uncaught exception");
  }
}

struct ThreadPoolRuntime::Pools {
  Pools(size_t workers, size_t blocking) : workers(workers), blocking(blocking) {}
  asio::thread_pool workers;
  asio::thread_pool blocking;
};

class ThreadPoolRuntime::Serial final : public Executor {
 public:
  explicit Serial(ThreadPoolRuntime& owner) : owner_(owner), strand_(asio::make_strand(owner.pools_->workers)) {}
  bool post(std::function<void()> work) override {
    if (!owner_.admit()) return false;
    asio::post(strand_, [this, work = std::move(work)] {
      run_logged(work);
      owner_.finished();
    });
    return true;
  }

 private:
  ThreadPoolRuntime& owner_;
  asio::strand<asio::thread_pool::executor_type> strand_;
};

size_t ThreadPoolRuntime::default_worker_threads() {
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  return static_cast<size_t>(std::max<long>(16, cpus * 2));
}

size_t ThreadPoolRuntime::default_blocking_threads() {
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  return static_cast<size_t>(std::max<long>(8, cpus));
}

ThreadPoolRuntime::ThreadPoolRuntime(size_t workers, size_t blocking)
    : pools_(std::make_unique<Pools>(workers, blocking)) {
  timers_ = std::make_unique<AsioTimers>(*this);
}

ThreadPoolRuntime::~ThreadPoolRuntime() {
  shutdown();
  timers_.reset();
}

bool ThreadPoolRuntime::admit() {
  std::lock_guard lock(mutex_);
  if (stopping_) {
    log_warn(kTarget, "Work refused: the runtime is shutting down");
    return false;
  }
  ++in_flight_;
  return true;
}

void ThreadPoolRuntime::finished() {
  std::lock_guard lock(mutex_);
  if (--in_flight_ == 0) idle_cv_.notify_all();
}

bool ThreadPoolRuntime::spawn(std::function<void()> task) {
  if (!admit()) return false;
  asio::post(pools_->workers, [this, task = std::move(task)] {
    run_logged(task);
    finished();
  });
  return true;
}

std::shared_ptr<Executor> ThreadPoolRuntime::make_serial() { return std::make_shared<Serial>(*this); }

bool ThreadPoolRuntime::post_blocking(std::function<void()> work) {
  if (!admit()) return false;
  asio::post(pools_->blocking, [this, work = std::move(work)] {
    run_logged(work);
    finished();
  });
  return true;
}

Timers& ThreadPoolRuntime::timers() { return *timers_; }

void ThreadPoolRuntime::on_shutdown(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  shutdown_hooks_.push_back(std::move(hook));
}

void ThreadPoolRuntime::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_cv_.wait(lock, [this] { return in_flight_ == 0; });
}

void ThreadPoolRuntime::shutdown() {
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    hooks.swap(shutdown_hooks_);
  }
  // Pending timers would hold the join for as long as their delay.
  for (auto& hook : hooks) hook();
  pools_->workers.join();
  pools_->blocking.join();
  joined_ = true;
}

struct AsioTimers::Shared {
  std::mutex mutex;
  TimerId next_id = 1;
  bool closed = false;
  std::unordered_map<TimerId, std::shared_ptr<asio::steady_timer>> live;

  void close() {
    std::lock_guard lock(mutex);
    closed = true;
    for (auto& [id, timer] : live) timer->cancel();
    live.clear();
  }
};

AsioTimers::AsioTimers(ThreadPoolRuntime& runtime) : runtime_(runtime), shared_(std::make_shared<Shared>()) {
  std::weak_ptr<Shared> weak = shared_;
  runtime_.on_shutdown([weak] {
    if (auto shared = weak.lock()) shared->close();
  });
}

AsioTimers::~AsioTimers() { close(); }

void AsioTimers::close() { shared_->close(); }

Timers::TimerId AsioTimers::schedule(std::chrono::milliseconds delay, std::function<void()> callback) {
  auto timer = std::make_shared<asio::steady_timer>(runtime_.pools_->workers);
  TimerId id;
  {
    std::lock_guard lock(shared_->mutex);
    id = shared_->next_id++;
    if (shared_->closed) return id;  // never fires
    shared_->live.emplace(id, timer);
  }
  timer->expires_after(delay);
  timer->async_wait([shared = shared_, id, timer, callback = std::move(callback)](const std::error_code& ec) {
    {
      std::lock_guard lock(shared->mutex);
      // Gone from the table: cancelled (or closed), even when the wait had completed already.
      if (shared->live.erase(id) == 0) return;
    }
    if (ec) return;
    // Already on a worker thread of the runtime.
    run_logged(callback);
  });
  return id;
}

bool AsioTimers::cancel(TimerId id) {
  std::lock_guard lock(shared_->mutex);
  auto it = shared_->live.find(id);
  if (it == shared_->live.end()) return false;
  it->second->cancel();
  shared_->live.erase(it);
  return true;
}

bool AsioTimers::wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::chrono::milliseconds timeout,
                      const std::function<bool()>& ready) {
  // Real time: the condition variable's own deadline on the steady clock.
  return cv.wait_for(lock, timeout, ready);
}

namespace {
std::atomic<uint64_t> next_task_id{1};
}  // namespace

std::string describe_failed_task(std::exception_ptr failure) {
  const uint64_t id = next_task_id.fetch_add(1);
  try {
    std::rethrow_exception(failure);
  } catch (const std::future_error&) {
    return fmt::format("task {} was cancelled", id);
  } catch (const std::exception& e) {
    return fmt::format("task {} panicked with message {}", id, debug_quote(e.what()));
  } catch (...) {
    return fmt::format("task {} panicked", id);
  }
}

}  // namespace tavrin
