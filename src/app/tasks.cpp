#include "app/tasks.h"

#include <asio/post.hpp>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>

namespace tavrin {

size_t TaskRuntime::default_worker_threads() {
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  return static_cast<size_t>(std::max<long>(16, cpus * 2));
}

size_t TaskRuntime::default_blocking_threads() {
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  return static_cast<size_t>(std::max<long>(8, cpus));
}

TaskRuntime::TaskRuntime(size_t workers, size_t blocking) : workers_(workers), blocking_(blocking) {}

TaskRuntime::~TaskRuntime() { shutdown(); }

void TaskRuntime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(idle_mutex_);
    ++in_flight_;
  }
  asio::post(workers_, [this, task = std::move(task)] {
    try {
      task();
    } catch (...) {
      // A task has no one to report to; commands answer their caller themselves.
    }
    finished();
  });
}

void TaskRuntime::post_blocking(std::function<void()> work) {
  {
    std::lock_guard lock(idle_mutex_);
    ++in_flight_;
  }
  asio::post(blocking_, [this, work = std::move(work)] {
    work();
    finished();
  });
}

void TaskRuntime::finished() {
  std::lock_guard lock(idle_mutex_);
  if (--in_flight_ == 0) idle_cv_.notify_all();
}

void TaskRuntime::wait_idle() {
  std::unique_lock lock(idle_mutex_);
  idle_cv_.wait(lock, [this] { return in_flight_ == 0; });
}

void TaskRuntime::shutdown() {
  if (stopped_.exchange(true)) return;
  workers_.join();
  blocking_.join();
}

struct AsioTimers::Entry {
  explicit Entry(asio::thread_pool& pool) : timer(pool) {}
  asio::steady_timer timer;
  std::function<void()> callback;
  bool cancelled = false;
};

// Outlives the AsioTimers object while handlers are still queued.
struct AsioTimers::Shared {
  std::mutex mutex;
  TimerId next_id = 1;
  bool closed = false;
  std::unordered_map<TimerId, std::shared_ptr<Entry>> live;
};

AsioTimers::AsioTimers(TaskRuntime& runtime) : runtime_(runtime), shared_(std::make_shared<Shared>()) {}

AsioTimers::~AsioTimers() {
  std::lock_guard lock(shared_->mutex);
  shared_->closed = true;
  for (auto& [id, entry] : shared_->live) {
    entry->cancelled = true;
    entry->timer.cancel();
  }
  shared_->live.clear();
}

Timers::TimerId AsioTimers::schedule(std::chrono::milliseconds delay, std::function<void()> callback) {
  auto entry = std::make_shared<Entry>(runtime_.workers());
  entry->callback = std::move(callback);
  TimerId id;
  {
    std::lock_guard lock(shared_->mutex);
    id = shared_->next_id++;
    shared_->live.emplace(id, entry);
  }
  entry->timer.expires_after(delay);
  entry->timer.async_wait([shared = shared_, id, entry](const std::error_code& ec) {
    {
      std::lock_guard lock(shared->mutex);
      if (entry->cancelled || shared->closed) return;
      shared->live.erase(id);
    }
    if (ec) return;
    // Already on a worker thread of the runtime.
    entry->callback();
  });
  return id;
}

bool AsioTimers::cancel(TimerId id) {
  std::lock_guard lock(shared_->mutex);
  auto it = shared_->live.find(id);
  if (it == shared_->live.end()) return false;
  it->second->cancelled = true;
  it->second->timer.cancel();
  shared_->live.erase(it);
  return true;
}

}  // namespace tavrin
