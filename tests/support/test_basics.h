#pragma once
// Shared pieces for every test program: a log capture, scoped environment variables,
// temporary folders and caught threading checks.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/logging.h"
#include "base/thread_checks.h"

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
  // How many lines are exactly `message`.
  int count(std::string_view message) const;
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

// Reports broken threading rules as exceptions for the lifetime of the object, and keeps them.
class CaughtChecks {
 public:
  CaughtChecks();
  ~CaughtChecks();
  std::vector<std::string> rules() const;

 private:
  struct Seen {
    std::mutex mutex;
    std::vector<std::string> rules;
  };
  std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
  CheckHandler previous_;
};

}  // namespace tavrin::testing
