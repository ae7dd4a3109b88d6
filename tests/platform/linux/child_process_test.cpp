// Guards that nothing the process helpers have reaped is signalled again, by its stop or by the watchdog.
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::testing {
namespace {

constexpr const char* kLastPid = "/proc/sys/kernel/ns_last_pid";

bool write_last_pid(const std::string& text) {
  const int fd = ::open(kLastPid, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// Whether this process may choose the id of the next process it starts (root in its own pid
// namespace); the next id is left as it was.
bool can_choose_ids() {
  std::ifstream in(kLastPid);
  std::string last;
  return ::geteuid() == 0 && std::getline(in, last) && write_last_pid(last);
}

// A process of this test's own with the id `wanted`, leading a group of that id, that waits to
// be killed; -1 when another process took the id first each time.
pid_t take_id(pid_t wanted) {
  for (int tries = 0; tries < 100; ++tries) {
    if (!write_last_pid(std::to_string(wanted - 1))) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::setpgid(0, 0);
      ::close_range(3, ~0U, 0);  // nothing of the test's pipes stays open in it
      while (true) ::pause();
    }
    if (pid == wanted) {
      ::setpgid(pid, pid);  // the child does the same: whichever comes first
      return pid;
    }
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  return -1;
}

std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> out;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return out;
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent) {
      out.push_back(std::atoi(e->d_name));
    }
  }
  ::closedir(dir);
  return out;
}

// Whether a child of this test (left unreaped) still runs with no signal pending, nor one taken
// and being acted on (the process exiting): a signal shows at once, before its effect.
bool untouched(pid_t child) {
  const std::string proc = "/proc/" + std::to_string(child);
  std::ifstream stat_in(proc + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(stat_in)), std::istreambuf_iterator<char>());
  const auto close = stat.rfind(')');
  char state = 0;
  unsigned long flags = 0;
  if (close == std::string::npos ||
      std::sscanf(stat.c_str() + close + 1, " %c %*d %*d %*d %*d %*d %lu", &state, &flags) != 2) {
    return false;
  }
  std::ifstream status(proc + "/status");
  int pending_lines = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigPnd:", 0) != 0 && line.rfind("ShdPnd:", 0) != 0) continue;
    if (std::stoull(line.substr(7), nullptr, 16) != 0) return false;
    ++pending_lines;
  }
  constexpr unsigned long kExiting = 0x4;  // PF_EXITING
  return pending_lines == 2 && state != 'Z' && state != 'X' && (flags & kExiting) == 0;
}

// A descriptor of the process `pid` that becomes readable once it has ended (this glibc's
// pidfd_open has no C++ declaration).
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

bool readable_within(int fd, std::chrono::milliseconds limit) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(limit.count())) == 1;
}

// What the test saw of a harness, a fork of it, that ran a program to its end, reaped through the
// helpers, while a process of the test's own took the program's id.
struct Seen {
  bool reported = false;         // the harness gave the id
  bool one_watchdog = false;     // the harness's only child was its watchdog
  pid_t id = -1;
  bool took_id = false;          // the test's process got the id
  bool answered = false;         // the stop returned
  bool spared_by_stop = false;
  bool watchdog_ended = false;
  bool spared_by_watchdog = false;
};

// `run_to_end` runs in the harness and returns the reaped program's id; with `stop`, the harness
// then stops the program and ends, otherwise it is killed outright.
Seen run_harness(const std::function<pid_t()>& run_to_end, bool stop) {
  Seen seen;
  int to_test[2], to_harness[2];
  if (::pipe2(to_test, O_CLOEXEC) != 0) return seen;
  if (::pipe2(to_harness, O_CLOEXEC) != 0) {
    ::close(to_test[0]);
    ::close(to_test[1]);
    return seen;
  }
  const pid_t harness = ::fork();
  if (harness == 0) {
    const int32_t ended = run_to_end();
    [[maybe_unused]] ssize_t n = ::write(to_test[1], &ended, sizeof ended);
    char go = 0;
    if (::read(to_harness[0], &go, 1) == 1) stop_owned(ended, std::chrono::seconds(1));
    n = ::write(to_test[1], &go, 1);
    ::_exit(0);  // its watchdog kills every group it still lists
  }
  ::close(to_test[1]);
  ::close(to_harness[0]);
  int32_t ended = -1;
  seen.reported = harness > 0 && readable_within(to_test[0], std::chrono::seconds(20)) &&
                  ::read(to_test[0], &ended, sizeof ended) == sizeof ended && ended > 0;
  seen.id = ended;
  const std::vector<pid_t> watchdogs = seen.reported ? children_of(harness) : std::vector<pid_t>{};
  seen.one_watchdog = watchdogs.size() == 1;
  const int watchdog = seen.one_watchdog ? open_pidfd(watchdogs[0]) : -1;
  const pid_t other = seen.reported ? take_id(ended) : -1;
  seen.took_id = other > 0;
  if (stop) {
    const char go = 1;
    [[maybe_unused]] ssize_t n = ::write(to_harness[1], &go, 1);
    char stopped = 0;
    seen.answered = readable_within(to_test[0], std::chrono::seconds(20)) && ::read(to_test[0], &stopped, 1) == 1;
    seen.spared_by_stop = seen.took_id && untouched(other);
  }
  if (harness > 0) {
    ::kill(harness, SIGKILL);  // ended already after a stop, unless something hung
    ::waitpid(harness, nullptr, 0);
  }
  seen.watchdog_ended = watchdog >= 0 && readable_within(watchdog, std::chrono::seconds(20));
  seen.spared_by_watchdog = seen.took_id && untouched(other);
  if (seen.took_id) {
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
  }
  if (watchdog >= 0) ::close(watchdog);
  ::close(to_test[0]);
  ::close(to_harness[1]);
  return seen;
}

// A program that ends by itself, reaped through the helpers, leaves nothing of it to signal: once
// another process has its id (and leads a group of that id), neither the program's stop nor the
// watchdog, when the process that started the program ends by itself or is killed outright,
// touches that process.
TEST(ChildProcessTest, NothingReapedIsSignalled) {
  if (!can_choose_ids()) GTEST_SKIP() << "needs root, to give a new process a chosen id (" << kLastPid << ")";
  struct Case {
    const char* name;
    std::function<pid_t()> run_to_end;
  };
  const Case cases[] = {
      {"ChildProcess::running",
       [] {
         auto child = ChildProcess::start({"true"});
         for (int i = 0; child && child->running() && i < 5000; ++i) {
           std::this_thread::sleep_for(std::chrono::milliseconds(2));
         }
         return child && !child->running() ? child->pid() : -1;
       }},
      {"run_command",
       [] {
         const CommandOutput run = run_command({"sh", "-c", "echo $$"});
         return run.exit_code == 0 ? std::atoi(run.out.c_str()) : -1;
       }},
  };
  for (const Case& c : cases) {
    for (const bool stop : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (stop ? ", then stopped" : ", then the harness killed"));
      // On a busy machine another process may take the id first: the scene is played again.
      Seen seen = run_harness(c.run_to_end, stop);
      for (int again = 0; seen.reported && seen.one_watchdog && !seen.took_id && again < 10; ++again) {
        seen = run_harness(c.run_to_end, stop);
      }
      ASSERT_TRUE(seen.reported) << "the program did not end and get reaped";
      ASSERT_TRUE(seen.one_watchdog) << "no single watchdog beside the harness";
      if (!seen.took_id) GTEST_SKIP() << "other processes kept taking id " << seen.id;
      if (stop) {
        ASSERT_TRUE(seen.answered) << "the stop did not return";
        EXPECT_TRUE(seen.spared_by_stop) << "the stop of the reaped program signalled the process now holding its id";
      }
      ASSERT_TRUE(seen.watchdog_ended) << "the watchdog did not end with the harness";
      EXPECT_TRUE(seen.spared_by_watchdog) << "the watchdog killed the group of the reaped program's id";
    }
  }
}

}  // namespace
}  // namespace tavrin::testing
