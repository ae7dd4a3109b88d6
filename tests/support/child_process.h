#pragma once
// Programs that tests and benchmarks run beside themselves, each ending with the process that
// started it however that ends (SIGKILL too): one kept running and stopped by its process id,
// and one run to its end with its output captured, both bounded in time.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::testing {

// Where a started program's standard streams go: a descriptor of this process (which stays
// open here), or /dev/null (-1).
struct ChildStreams {
  int in = -1;
  int out = -1;
  int err = -1;
};

// Starts `argv` (searched in PATH; with `env` as its whole environment when given) as the leader
// of a process group of its own, and returns its process id, or -1. The program gets SIGKILL
// when the thread that starts it ends (call this from a thread that outlives the program: a
// test's or benchmark's own), and a watchdog kills its whole group (what it starts in turn, too)
// when this process ends. Descriptors without FD_CLOEXEC stay open in it.
pid_t spawn_owned(const std::vector<std::string>& argv, const ChildStreams& streams = {},
                  const std::vector<std::string>* env = nullptr);
// Stops a program started by spawn_owned: SIGTERM, SIGKILL after `grace`; reaps it (waiting at
// most 5 s more), then kills whatever of its group outlived it.
void stop_owned(pid_t pid, std::chrono::milliseconds grace);
// To call once a program started by spawn_owned has been reaped: kills whatever of its group
// outlived it, and its group is no longer watched (its id may be reused).
void forget_owned(pid_t pid);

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
