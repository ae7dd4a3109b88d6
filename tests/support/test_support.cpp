// The fake application and its calls through the dispatcher.
#include "support/test_support.h"

#include <stdexcept>

namespace tavrin::testing {

std::string Answer::error() const {
  Json j = value();
  return j.is_string() ? j.get<std::string>() : json;
}

namespace {
std::unique_ptr<TaskRuntime> make_tasks(FakeApp::Threads threads, ManualTime& time) {
  if (threads == FakeApp::Threads::Manual) return std::make_unique<ManualRuntime>(time);
  return std::make_unique<ThreadPoolRuntime>(8, 4);
}
}  // namespace

FakeApp::FakeApp(Threads threads)
    : runtime_impl_(make_tasks(threads, time)),
      tasks(*runtime_impl_),
      app(platform::Platform{framework, audio_host, media, clipboard, keys, hotkeys}, tasks, time, time),
      manual_(threads == Threads::Manual) {
  framework.use_timers(time);  // waits for the main thread pass in the test's time
}

FakeApp::~FakeApp() { tasks.wait_idle(); }

void FakeApp::run_until_idle() { tasks.wait_idle(); }

RuntimeHandle FakeApp::make_runtime(AppRuntime initial) {
  runtime = std::make_shared<SharedRuntime>(std::move(initial));
  dispatcher.manage(runtime);
  return runtime;
}

std::future<Answer> FakeApp::call_async(const std::string& command, Json payload) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  Call c;
  c.command = command;
  c.payload = std::move(payload);
  c.responder = [promise](bool resolved, std::string json) { promise->set_value(Answer{resolved, std::move(json)}); };
  dispatcher.dispatch(std::move(c));
  return future;
}

Answer FakeApp::wait(std::future<Answer>& answer) {
  if (manual_) run_until_idle();
  if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) throw std::runtime_error("no answer");
  return answer.get();
}

Answer FakeApp::call(const std::string& command, Json payload) {
  auto future = call_async(command, std::move(payload));
  if (manual_) run_until_idle();
  if (future.wait_for(manual_ ? std::chrono::seconds(0) : std::chrono::seconds(30)) != std::future_status::ready)
    throw std::runtime_error("no answer for " + command);
  return future.get();
}

}  // namespace tavrin::testing
