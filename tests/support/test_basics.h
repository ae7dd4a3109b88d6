#pragma once
// Shared pieces for every test program: a log capture, scoped environment variables,
// temporary folders, caught threading checks, immutable files and a small file system of a
// test's own.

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

// A file or folder that nothing can change, root included (the file system's immutable flag), for
// as long as the object lives; `made` is false where the file system has no such flag.
struct ImmutableFile {
  explicit ImmutableFile(const std::filesystem::path& path);
  ~ImmutableFile();
  ImmutableFile(const ImmutableFile&) = delete;
  ImmutableFile& operator=(const ImmutableFile&) = delete;
  int fd;
  bool made = false;
};

// Names, in the child that run_on_small_tmpfs starts, the folder its small file system is on.
inline constexpr const char* kSmallTmpfsVariable = "TAVRIN_SMALL_TMPFS";

// Runs the current test again in a child of this program inside a private mount namespace, where
// a tmpfs of `size` (mount's size option, as "64k") is on a folder of its own that
// kSmallTmpfsVariable names, and reports here how it ended (within a minute). The test is
// skipped where no tmpfs can be mounted (without root or unshare). The test begins with:
//   const char* dir = std::getenv(testing::kSmallTmpfsVariable);
//   if (dir == nullptr) return testing::run_on_small_tmpfs("64k");
void run_on_small_tmpfs(const std::string& size);

}  // namespace tavrin::testing
