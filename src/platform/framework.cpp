// Main-thread work under one contract: the guarded run, the post-and-wait with shared state.
#include "platform/framework.h"

#include <condition_variable>
#include <exception>
#include <mutex>

#include "base/logging.h"
#include "base/thread_checks.h"

namespace tavrin::platform {

struct Framework::MainThreadWait {
  std::mutex mutex;
  std::condition_variable cv;
  bool finished = false;
  Status result;
};

Status Framework::run_main_thread_work(const std::function<void()>& work) noexcept {
  std::string cause;
  try {
    work();
    return {};
  } catch (const std::exception& e) {
    cause = e.what();
  } catch (...) {
    cause = "an exception that is not a std::exception";
  }
  try {
    log_error("tavrin_lib", "Main-thread work failed: {}", cause);
    return AppError::other(fmt::format("main-thread work failed: {}", cause));
  } catch (...) {
    return AppError::other("main-thread work failed");
  }
}

Status Framework::run_on_main_thread(std::function<void()> work, std::optional<std::chrono::milliseconds> timeout) {
  if (on_main_thread()) return run_main_thread_work(work);
  // Every command waits for the runtime lock: holding it through a wait without an end (a
  // dialog's) would stop them all for as long.
  check(timeout.has_value() || runtime_lock_depth() == 0,
        "a wait for the main thread without a bound holds the runtime lock");
  auto wait = std::make_shared<MainThreadWait>();
  const bool posted = post_to_main_thread([work = std::move(work), wait] {
    Status result = run_main_thread_work(work);
    {
      std::lock_guard lock(wait->mutex);
      wait->result = std::move(result);
      wait->finished = true;
    }
    wait->cv.notify_all();
  });
  if (!posted) return AppError::other("the main loop has ended");
  if (!await_main_thread(wait, timeout)) {
    return AppError::other(fmt::format("the main loop did not answer within {} ms", timeout ? timeout->count() : 0));
  }
  std::lock_guard lock(wait->mutex);
  return wait->result;
}

bool Framework::await_main_thread(const std::shared_ptr<MainThreadWait>& wait,
                                  std::optional<std::chrono::milliseconds> timeout) {
  std::unique_lock lock(wait->mutex);
  auto finished = [&wait] { return wait->finished; };
  if (!timeout) {
    wait->cv.wait(lock, finished);
    return true;
  }
  if (timers_ != nullptr) return timers_->wait(lock, wait->cv, *timeout, finished);
  return wait->cv.wait_for(lock, *timeout, finished);
}

}  // namespace tavrin::platform
