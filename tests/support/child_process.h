#pragma once
// Programs that tests and benchmarks run beside themselves, each ending with the process that
// started it however that ends (SIGKILL too): one kept running and stopped by its process id,
// and one run to its end with its output captured, both bounded in time; none is signalled once
// it has been reaped.

#include <sys/resource.h>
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
//
// Only these functions reap it: once it has ended, and while it is still unreaped (its id, and
// so its group's, stays taken until then), whatever of its group outlived it is killed and the
// watchdog forgets the group; only then is it reaped. Nothing signals it or its group after that,
// since another process may get the id. Do not wait for it by other means (waitpid).
pid_t spawn_owned(const std::vector<std::string>& argv, const ChildStreams& streams = {},
                  const std::vector<std::string>* env = nullptr);
// Waits up to `timeout` (milliseconds::max(): as long as it takes) for a program started by
// spawn_owned to end, and reaps it as above; its wait status (for WIFEXITED and the others), and
// what it used when `usage` is given. nullopt while it runs, and for a program not started here
// or already reaped.
std::optional<int> wait_owned(pid_t pid, std::chrono::milliseconds timeout, rusage* usage = nullptr);
// Stops a program started by spawn_owned by its process id: SIGTERM, SIGKILL after `grace`, then
// reaps it as wait_owned does (waiting at most 5 s more). One that has already been reaped gets
// no signal, nor does its group.
void stop_owned(pid_t pid, std::chrono::milliseconds grace);

class ChildProcess {
 public:
  // Starts `argv` with standard input from `input` (or /dev/null) and its output discarded.
  static std::unique_ptr<ChildProcess> start(const std::vector<std::string>& argv,
                                             const std::optional<std::filesystem::path>& input = std::nullopt);
  ~ChildProcess();  // SIGTERM, then SIGKILL after 3 s; nothing once it has been reaped
  pid_t pid() const { return pid_; }
  // True while it has not ended; one that has is reaped (as wait_owned does).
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
