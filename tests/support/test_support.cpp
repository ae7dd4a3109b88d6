// The shared test pieces: log capture, scoped environment, temporary folders and the fake application.
#include "support/test_support.h"

#include <cstdlib>
#include <random>
#include <stdexcept>

namespace tavrin::testing {

std::shared_ptr<CapturedLog> CapturedLog::install() {
  auto log = std::make_shared<CapturedLog>();
  set_log_sink(log);
  return log;
}

void CapturedLog::write(LogLevel level, std::string_view target, std::string_view message) {
  std::lock_guard lock(mutex_);
  lines_.push_back({level, std::string(target), std::string(message)});
}

std::vector<LoggedLine> CapturedLog::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool CapturedLog::contains(std::string_view fragment) const {
  std::lock_guard lock(mutex_);
  for (const auto& l : lines_)
    if (l.message.find(fragment) != std::string::npos) return true;
  return false;
}

void CapturedLog::uninstall() {
  if (log_sink().get() == this) set_log_sink(nullptr);
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
  if (const char* old = std::getenv(name)) old_ = old;
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    setenv(name_, old_->c_str(), 1);
  } else {
    unsetenv(name_);
  }
}

TempDir::TempDir() {
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  for (int i = 0; i < 100; ++i) {
    auto candidate = base / ("tavrin-test-" + std::to_string(rd()));
    std::error_code ec;
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string Answer::error() const {
  Json j = value();
  return j.is_string() ? j.get<std::string>() : json;
}

CaughtChecks::CaughtChecks() {
  previous_ = set_check_handler([seen = seen_](std::string_view rule) {
    {
      std::lock_guard lock(seen->mutex);
      seen->rules.emplace_back(rule);
    }
    throw std::logic_error(std::string(rule));
  });
}

CaughtChecks::~CaughtChecks() { set_check_handler(std::move(previous_)); }

std::vector<std::string> CaughtChecks::rules() const {
  std::lock_guard lock(seen_->mutex);
  return seen_->rules;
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
