// The waiting main-thread call, built on the asynchronous post.
#include "platform/framework.h"

#include <future>
#include <memory>

#include "app/thread_checks.h"

namespace tavrin::platform {

void Framework::run_on_main_thread(std::function<void()> work) {
  if (on_main_thread()) {
    work();
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  post_to_main_thread([work = std::move(work), done] {
    try {
      work();
    } catch (...) {
    }
    done->set_value();
  });
  finished.wait();
}

}  // namespace tavrin::platform
