// Programs run beside the tests: started in process groups of their own that a watchdog kills
// when this process ends, waited for with a bound, stopped by process id, and reaped only once
// their group has been killed and the watchdog has forgotten it.
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tavrin::testing {

namespace {

// The watchdog is a fork of this process that reads the groups to watch from a pipe (a group's
// id to watch it, its negation to stop) and kills them all once the pipe's last writer, this
// process, is gone. It runs in a group of its own and ignores the signals a terminal or
// timeout(1) sends to a whole group, so that it outlives what it watches. A group is taken off
// before its leader is reaped: every group it still lists has an unreaped leader, whose id no
// other process can have.
std::mutex watch_mutex;
int watch_fd = -1;       // the pipe's write end
pid_t watch_owner = -1;  // the process watch_fd belongs to: a fork of it starts its own

// The programs spawn_owned started in this process that are not reaped yet, the only ones
// signalled here; under watch_mutex. A fork of this process starts with none (they are not its
// children).
std::vector<pid_t> unreaped;
pid_t unreaped_owner = -1;

constexpr int kMaxWatched = 4096;
pid_t watched[kMaxWatched];  // filled in the watchdog only

// Runs in the forked watchdog: only calls that are safe after fork in a threaded process.
[[noreturn]] void watch(int in) {
  ::setpgid(0, 0);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::signal(s, SIG_IGN);
  // Nothing of this process stays open in it (a test runner waits for its output pipes to close).
  const int null = ::open("/dev/null", O_RDWR);
  for (int fd = 0; fd < 3; ++fd) {
    if (null >= 0 && null != fd) ::dup2(null, fd);
  }
  ::close_range(3, static_cast<unsigned>(in) - 1, 0);
  ::close_range(static_cast<unsigned>(in) + 1, ~0U, 0);
  int count = 0;
  int32_t message = 0;
  while (true) {
    const ssize_t n = ::read(in, &message, sizeof message);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof message)) break;
    if (message > 0) {
      int slot = 0;
      while (slot < count && watched[slot] != 0) ++slot;
      if (slot == count && count < kMaxWatched) ++count;
      if (slot < count) watched[slot] = message;
    } else {
      for (int i = 0; i < count; ++i) {
        if (watched[i] == -message) watched[i] = 0;
      }
    }
  }
  for (int i = 0; i < count; ++i) {
    if (watched[i] > 0) ::kill(-watched[i], SIGKILL);
  }
  ::_exit(0);
}

// The write end of this process's watchdog's pipe, the watchdog started at the first call;
// -1 when it could not be. The caller holds watch_mutex.
int watchdog() {
  if (watch_owner == ::getpid()) return watch_fd;
  if (watch_fd >= 0) ::close(watch_fd);  // a fork's copy of its parent's
  watch_fd = -1;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  // Both ends above the standard streams, whatever of them this process has closed.
  for (int& fd : fds) {
    if (fd < 3) {
      const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
      ::close(fd);
      fd = moved;
    }
  }
  const pid_t pid = fds[0] >= 0 && fds[1] >= 0 ? ::fork() : -1;
  if (pid == 0) {
    ::close(fds[1]);
    watch(fds[0]);
  }
  if (fds[0] >= 0) ::close(fds[0]);
  if (pid < 0) {
    if (fds[1] >= 0) ::close(fds[1]);
    return -1;
  }
  watch_fd = fds[1];
  watch_owner = ::getpid();
  return watch_fd;
}

// The caller holds watch_mutex.
void tell_watchdog(int32_t message) {
  if (watch_owner == ::getpid() && watch_fd >= 0) {
    [[maybe_unused]] ssize_t n = ::write(watch_fd, &message, sizeof message);
  }
}

// The caller holds watch_mutex.
std::vector<pid_t>& unreaped_here() {
  if (unreaped_owner != ::getpid()) {
    unreaped.clear();
    unreaped_owner = ::getpid();
  }
  return unreaped;
}

bool is_unreaped(pid_t pid) {
  const auto& pids = unreaped_here();
  return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

// Sends `sig` to a program of spawn_owned that is not reaped yet (running, or ended and waiting
// to be reaped: its id is still its own); false, sending nothing, for any other.
bool signal_unreaped(pid_t pid, int sig) {
  std::lock_guard lock(watch_mutex);
  if (!is_unreaped(pid)) return false;
  ::kill(pid, sig);
  return true;
}

enum class End { running, ended, gone };

// Waits until the child `pid` has ended, without reaping it, until `deadline` (none: as long as
// it takes). `gone` when it is no child of this process (any more): something else reaped it.
End await_end(pid_t pid, std::optional<std::chrono::steady_clock::time_point> deadline) {
  while (true) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | (deadline ? WNOHANG : 0)) != 0) {
      if (errno == EINTR) continue;
      return End::gone;
    }
    if (info.si_pid == pid) return End::ended;
    if (deadline && std::chrono::steady_clock::now() >= *deadline) return End::running;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

pid_t spawn_owned(const std::vector<std::string>& argv, const ChildStreams& streams,
                  const std::vector<std::string>* env) {
  // Everything the child needs is prepared before fork: other threads may hold the allocator.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  if (env != nullptr) {
    for (const std::string& e : *env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }
  std::lock_guard lock(watch_mutex);
  auto& pids = unreaped_here();
  const int watch = watchdog();
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) {
    if (pid > 0) {
      ::setpgid(pid, pid);  // the child does the same: whichever comes first
      pids.push_back(pid);
    }
    return pid;
  }
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);  // the parent ended before the line above
  ::setpgid(0, 0);
  // Watched from here on; until its exec it holds the pipe open, so the watchdog waits for this.
  const int32_t self = ::getpid();
  if (watch >= 0) {
    [[maybe_unused]] ssize_t n = ::write(watch, &self, sizeof self);
  }
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(streams.in >= 0 ? streams.in : null, 0);
  ::dup2(streams.out >= 0 ? streams.out : null, 1);
  ::dup2(streams.err >= 0 ? streams.err : null, 2);
  if (env != nullptr) {
    ::execvpe(args[0], args.data(), envp.data());
  } else {
    ::execvp(args[0], args.data());
  }
  ::_exit(127);
}

std::optional<int> wait_owned(pid_t pid, std::chrono::milliseconds timeout, rusage* usage) {
  {
    std::lock_guard lock(watch_mutex);
    if (pid <= 0 || !is_unreaped(pid)) return std::nullopt;
  }
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (timeout != std::chrono::milliseconds::max()) deadline = std::chrono::steady_clock::now() + timeout;
  const End end = await_end(pid, deadline);
  if (end == End::running) return std::nullopt;
  std::lock_guard lock(watch_mutex);
  auto& pids = unreaped_here();
  const auto it = std::find(pids.begin(), pids.end(), pid);
  if (it == pids.end()) return std::nullopt;  // another thread reaped it meanwhile
  pids.erase(it);
  if (end == End::gone) {
    // Waited for by other means: its id may be another process's already.
    tell_watchdog(-pid);
    return std::nullopt;
  }
  // Its leader unreaped, the group's id is still its own.
  ::kill(-pid, SIGKILL);
  tell_watchdog(-pid);
  int status = 0;
  pid_t r = -1;
  while ((r = ::wait4(pid, &status, 0, usage)) < 0 && errno == EINTR) {
  }
  if (r != pid) return std::nullopt;
  return status;
}

void stop_owned(pid_t pid, std::chrono::milliseconds grace) {
  // One that has ended by itself is only reaped.
  if (wait_owned(pid, std::chrono::milliseconds(0)) || !signal_unreaped(pid, SIGTERM)) return;
  if (wait_owned(pid, grace)) return;
  signal_unreaped(pid, SIGKILL);
  wait_owned(pid, std::chrono::seconds(5));
}

std::unique_ptr<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                                  const std::optional<std::filesystem::path>& input) {
  const int in = input ? ::open(input->c_str(), O_RDONLY | O_CLOEXEC) : -1;
  pid_t pid = spawn_owned(argv, {in, -1, -1});
  if (in >= 0) ::close(in);
  if (pid < 0) return nullptr;
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid));
}

bool ChildProcess::running() {
  if (!reaped_ && wait_owned(pid_, std::chrono::milliseconds(0))) reaped_ = true;
  return !reaped_;
}

ChildProcess::~ChildProcess() {
  if (reaped_) return;
  stop_owned(pid_, std::chrono::seconds(3));
}

CommandOutput run_command(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                          const std::optional<std::filesystem::path>& input) {
  CommandOutput result;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return result;
  const int in = input ? ::open(input->c_str(), O_RDONLY | O_CLOEXEC) : -1;
  pid_t pid = spawn_owned(argv, {in, fds[1], -1});
  if (in >= 0) ::close(in);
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
  if (pid < 0) return result;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (auto status = wait_owned(pid, std::max(left, std::chrono::milliseconds(0)))) {
    result.exit_code = WIFEXITED(*status) ? WEXITSTATUS(*status) : 128;
  } else {
    stop_owned(pid, std::chrono::milliseconds(0));
  }
  return result;
}

}  // namespace tavrin::testing
