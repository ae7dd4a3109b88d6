// Programs run beside the tests: started, waited for with a bound and stopped by process id.
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace tavrin::testing {

namespace {

pid_t spawn(const std::vector<std::string>& argv, const std::optional<std::filesystem::path>& input, int out_fd) {
  // Everything the child needs is prepared before fork: other threads may hold the allocator.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::string in_path = input ? input->string() : "/dev/null";
  pid_t pid = fork();
  if (pid != 0) return pid;
  int in = open(in_path.c_str(), O_RDONLY);
  int null = open("/dev/null", O_WRONLY);
  if (in >= 0) dup2(in, 0);
  dup2(out_fd >= 0 ? out_fd : null, 1);
  dup2(null, 2);
  execvp(args[0], args.data());
  _exit(127);
}

// Waits up to `timeout` for the process to end; its exit code, or nullopt.
std::optional<int> reap(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    if (r < 0) return 128;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                                  const std::optional<std::filesystem::path>& input) {
  pid_t pid = spawn(argv, input, -1);
  if (pid < 0) return nullptr;
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid));
}

bool ChildProcess::running() {
  if (reaped_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

ChildProcess::~ChildProcess() {
  if (reaped_) return;
  kill(pid_, SIGTERM);
  if (!reap(pid_, std::chrono::seconds(3))) {
    kill(pid_, SIGKILL);
    reap(pid_, std::chrono::seconds(3));
  }
}

CommandOutput run_command(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                          const std::optional<std::filesystem::path>& input) {
  CommandOutput result;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return result;
  pid_t pid = spawn(argv, input, fds[1]);
  close(fds[1]);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buf[65536];
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    result.out.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (auto code = reap(pid, std::max(left, std::chrono::milliseconds(0)))) {
    result.exit_code = *code;
  } else {
    kill(pid, SIGKILL);
    reap(pid, std::chrono::seconds(3));
  }
  return result;
}

}  // namespace tavrin::testing
