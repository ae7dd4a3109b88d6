#pragma once
// The fake application for the tests of the layers above the subsystems, and calls through
// the dispatcher that wait for their answer.

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/fakes/fake_audio_host.h"
#include "platform/fakes/fake_clipboard.h"
#include "platform/fakes/fake_framework.h"
#include "platform/fakes/fake_hotkey_source.h"
#include "platform/fakes/fake_key_injector.h"
#include "platform/fakes/fake_media_control.h"
#include "runtime/commands.h"
#include "runtime/manual_runtime.h"
#include "runtime/state.h"
#include "support/test_basics.h"

namespace tavrin::testing {

// The answer a page got for one call.
struct Answer {
  bool resolved = false;
  std::string json;  // JSON text of the value or of the rejection
  Json value() const { return Json::parse(json); }
  std::string error() const;  // the rejection text itself
};

// A whole application on the fake platform, with test time. By default every task runs on
// the test's own thread (the manual runtime): queued work runs when the test calls
// run_until_idle(), call() or time.advance(), in order. `Threads::Pool` runs tasks on real
// worker threads instead, for tests of real concurrency or of work that waits for the test.
class FakeApp {
 public:
  enum class Threads { Manual, Pool };
  explicit FakeApp(Threads threads = Threads::Manual);
  ~FakeApp();

  platform::FakeFramework framework;
  std::shared_ptr<platform::FakeAudioHost> audio_host = std::make_shared<platform::FakeAudioHost>();
  std::shared_ptr<platform::FakeMediaControl> media = std::make_shared<platform::FakeMediaControl>();
  std::shared_ptr<platform::FakeClipboard> clipboard = std::make_shared<platform::FakeClipboard>();
  std::shared_ptr<platform::FakeKeyInjector> keys = std::make_shared<platform::FakeKeyInjector>();
  std::shared_ptr<platform::FakeHotkeySource> hotkeys = std::make_shared<platform::FakeHotkeySource>();
  ManualTime time;

 private:
  std::unique_ptr<TaskRuntime> runtime_impl_;

 public:
  TaskRuntime& tasks;
  AppHandle app;
  Dispatcher dispatcher{app};
  RuntimeHandle runtime;

  bool manual() const { return manual_; }
  // Manual: runs queued work until none is left. Pool: waits until the workers are idle.
  void run_until_idle();

  // Builds a runtime from `initial`, manages it and returns it.
  RuntimeHandle make_runtime(AppRuntime initial = {});

  // Sends one call through the dispatcher and returns its answer (manual: after running the
  // queue; pool: waiting up to 30 s).
  Answer call(const std::string& command, Json payload = Json::object());
  // Starts a call; the future gets its answer (manual: once the queue runs, see wait()).
  std::future<Answer> call_async(const std::string& command, Json payload = Json::object());
  // The answer of a started call: runs the queue first (manual), then waits up to 30 s.
  Answer wait(std::future<Answer>& answer);

 private:
  bool manual_;
};

}  // namespace tavrin::testing
