// Guards that the servers a test starts beside itself end with it, even when it is killed outright.
#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "audio_servers.h"
#include "support/child_process.h"
#include "support/x_server.h"

namespace tavrin {
namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The running processes (zombies left out) whose environment holds `mark`, as "pid name".
std::vector<std::string> marked_processes(const std::string& mark) {
  std::vector<std::string> out;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return out;
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    const std::string proc = std::string("/proc/") + e->d_name;
    if (read_all(proc + "/environ").find(mark + '\0') == std::string::npos) continue;
    const std::string stat = read_all(proc + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z') continue;
    out.push_back(std::string(e->d_name) + " " + stat.substr(stat.find('(') + 1, close - stat.find('(') - 1));
  }
  ::closedir(dir);
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// A fork of this test starts every kind of server the tests use and waits; it is killed with
// SIGKILL, and nothing it started may remain.
TEST(TestServers, EndWithTheTestWhenItIsKilled) {
  const std::string mark = "TAVRIN_TEST_SERVERS_MARK=" + std::to_string(::getpid());
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t harness = ::fork();
  ASSERT_GE(harness, 0);
  if (harness == 0) {
    ::close(ready[0]);
    ::setenv("TAVRIN_TEST_SERVERS_MARK", std::to_string(::getppid()).c_str(), 1);
    auto x = testing::XvfbServer::start();
    testing::PulseServer pulse;
    testing::DbusSession bus;
    testing::StandInPlayer player(bus, "Killed", "Playing");
    auto sleeper = testing::ChildProcess::start({"sleep", "600"});
    const char ok = x != nullptr && pulse.ready() && bus.ready() && player.ready() && sleeper ? '1' : '0';
    [[maybe_unused]] ssize_t n = ::write(ready[1], &ok, 1);
    while (true) ::pause();
  }
  ::close(ready[1]);
  pollfd p{ready[0], POLLIN, 0};
  char ok = 0;
  const bool answered = ::poll(&p, 1, 60000) == 1 && ::read(ready[0], &ok, 1) == 1;
  ::close(ready[0]);
  // A process shows the environment it was started with once it has run its program.
  const auto all_started = [&] {
    const std::string started = joined(marked_processes(mark));
    for (const char* name : {" Xvfb\n", " pulseaudio\n", " pacat\n", " dbus-daemon\n", " python3\n", " sleep\n"}) {
      if (started.find(name) == std::string::npos) return false;
    }
    return true;
  };
  bool started = false;
  for (int i = 0; answered && ok == '1' && i < 200 && !(started = all_started()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::string seen = joined(marked_processes(mark));
  ::kill(harness, SIGKILL);
  ::waitpid(harness, nullptr, 0);
  ASSERT_TRUE(answered && ok == '1' && started) << "the servers did not all start:\n" << seen;

  std::vector<std::string> left = marked_processes(mark);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    left = marked_processes(mark);
  }
  EXPECT_TRUE(left.empty()) << "still running after the test was killed:\n" << joined(left);
  for (const auto& line : left) ::kill(std::atoi(line.c_str()), SIGKILL);
}

}  // namespace
}  // namespace tavrin
