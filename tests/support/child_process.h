#pragma once
// Programs that tests run beside themselves: one kept running and stopped by its process id,
// and one run to its end with its output captured, both bounded in time.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::testing {

class ChildProcess {
 public:
  // Starts `argv` with standard input from `input` (or /dev/null) and its output discarded.
  static std::unique_ptr<ChildProcess> start(const std::vector<std::string>& argv,
                                             const std::optional<std::filesystem::path>& input = std::nullopt);
  ~ChildProcess();  // SIGTERM, then SIGKILL after 3 s
  pid_t pid() const { return pid_; }
  // True while it has not ended.
  bool running();

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  pid_t pid_;
  bool reaped_ = false;
};

struct CommandOutput {
  int exit_code = -1;  // -1 when it did not end in time (it is killed then)
  std::string out;
};

// Runs `argv` to its end (at most `timeout`), standard input from `input` or /dev/null.
CommandOutput run_command(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = std::chrono::seconds(10),
                          const std::optional<std::filesystem::path>& input = std::nullopt);

}  // namespace tavrin::testing
