// The tests' runtime: one queue, run on the driving thread.
#include "runtime/manual_runtime.h"

#include "base/logging.h"

namespace tavrin {

class ManualRuntime::Queue final : public Executor {
 public:
  explicit Queue(ManualRuntime& owner) : owner_(owner) {}
  bool post(std::function<void()> work) override { return owner_.push(std::move(work)); }

 private:
  ManualRuntime& owner_;
};

ManualRuntime::ManualRuntime(ManualTime& time) : time_(time) {
  time_.set_settle([this] { run_until_idle(); });
}

ManualRuntime::~ManualRuntime() {
  shutdown();
  time_.set_settle({});
}

bool ManualRuntime::push(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  if (stopping_) {
    log_warn("tavrin_lib::runtime", "Work refused: the runtime is shutting down");
    return false;
  }
  queue_.push_back(std::move(work));
  return true;
}

bool ManualRuntime::spawn(std::function<void()> task) { return push(std::move(task)); }

std::shared_ptr<Executor> ManualRuntime::make_serial() { return std::make_shared<Queue>(*this); }

bool ManualRuntime::post_blocking(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
  }
  run_logged(work);
  return true;
}

bool ManualRuntime::run_one() {
  std::function<void()> work;
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return false;
    work = std::move(queue_.front());
    queue_.pop_front();
  }
  run_logged(work);
  return true;
}

size_t ManualRuntime::run_until_idle() {
  {
    std::lock_guard lock(mutex_);
    if (running_on_ == std::this_thread::get_id()) return 0;
    running_on_ = std::this_thread::get_id();
  }
  size_t ran = 0;
  while (run_one()) ++ran;
  std::lock_guard lock(mutex_);
  running_on_ = {};
  return ran;
}

size_t ManualRuntime::queued() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void ManualRuntime::shutdown() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  time_.cancel_all();
  run_until_idle();
}

}  // namespace tavrin
