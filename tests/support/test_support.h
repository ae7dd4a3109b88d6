#pragma once
// Shared pieces for the test programs: a log capture, a fake application, and calls through
// the dispatcher that wait for their answer.

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/logging.h"
#include "app/state.h"
#include "platform/fake_framework.h"

namespace tavrin::testing {

struct LoggedLine {
  LogLevel level;
  std::string target;
  std::string message;
};

// Installs itself as the process's log sink for its lifetime and keeps every line.
class CapturedLog final : public LogSink, public std::enable_shared_from_this<CapturedLog> {
 public:
  static std::shared_ptr<CapturedLog> install();
  ~CapturedLog() override = default;

  bool enabled(LogLevel, std::string_view) const override { return true; }
  void write(LogLevel level, std::string_view target, std::string_view message) override;

  std::vector<LoggedLine> lines() const;
  bool contains(std::string_view fragment) const;
  void uninstall();

 private:
  mutable std::mutex mutex_;
  std::vector<LoggedLine> lines_;
};

// Sets (or, with no value, unsets) an environment variable for the lifetime of the object,
// restoring the old value afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value);
  ScopedEnv(const char* name, const char* value)
      : ScopedEnv(name, value ? std::optional<std::string>(value) : std::nullopt) {}
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A temporary folder removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The answer a page got for one call.
struct Answer {
  bool resolved = false;
  std::string json;  // JSON text of the value or of the rejection
  Json value() const { return Json::parse(json); }
  std::string error() const;  // the rejection text itself
};

// A whole application on the fake framework, with test time.
class FakeApp {
 public:
  FakeApp();
  ~FakeApp();

  platform::FakeFramework framework;
  ManualTime time;
  TaskRuntime tasks{8, 4};
  AppHandle app{framework, tasks, time, time};
  Dispatcher dispatcher{app};
  RuntimeHandle runtime;

  // Builds a runtime from `initial`, manages it and returns it.
  RuntimeHandle make_runtime(AppRuntime initial = {});

  // Sends one call through the dispatcher and waits (up to 30 s) for its answer.
  Answer call(const std::string& command, Json payload = Json::object());
  // Starts a call; the future gets its answer.
  std::future<Answer> call_async(const std::string& command, Json payload = Json::object());
};

}  // namespace tavrin::testing
