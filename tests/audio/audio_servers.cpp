// Starts and stops the private PulseAudio, D-Bus and stand-in player processes of the audio tests.
#include "audio_servers.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "support/child_process.h"

extern char** environ;

namespace tavrin::testing {

namespace {

std::vector<std::string> environment_with(const EnvOverrides& env) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string::npos && env.count(entry.substr(0, eq))) continue;
    out.push_back(entry);
  }
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

template <class F>
bool wait_until(F&& condition, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

}  // namespace

pid_t spawn_program(const std::vector<std::string>& argv, const EnvOverrides& env) {
  return spawn_program(argv, env, {}, {});
}

pid_t spawn_program(const std::vector<std::string>& argv, const EnvOverrides& env, const std::filesystem::path& out,
                    const std::filesystem::path& err) {
  const auto open_output = [](const std::filesystem::path& file) {
    return file.empty() ? -1 : ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  };
  const int out_fd = open_output(out);
  const int err_fd = open_output(err);
  const auto envs = environment_with(env);
  const pid_t pid = spawn_owned(argv, {-1, out_fd, err_fd}, &envs);
  if (out_fd >= 0) ::close(out_fd);
  if (err_fd >= 0) ::close(err_fd);
  return pid;
}

int wait_program(pid_t pid, rusage* usage) {
  const auto status = wait_owned(pid, std::chrono::milliseconds::max(), usage);
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

int run_program(const std::vector<std::string>& argv, const EnvOverrides& env) {
  return wait_program(spawn_program(argv, env));
}

void stop_program(pid_t pid) { stop_owned(pid, std::chrono::seconds(10)); }

PulseServer::PulseServer() {
  const std::string runtime = dir_.path().string();
  address_ = "unix:" + (dir_.path() / "pulse" / "native").string();
  pid_ = spawn_program({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                        "--system=false", "--disable-shm=true", "--use-pid-file=false", "-L",
                        "module-native-protocol-unix", "-L", "module-null-sink sink_name=tone", "-L",
                        "module-remap-source master=tone.monitor source_name=mic "
                        "source_properties='device.description=\"Test Mic\"'"},
                       // A bus address of its own that leads nowhere: with none, libdbus would launch a
                       // session bus for it (dbus-launch), which leaves its process group and outlives it.
                       {{"XDG_RUNTIME_DIR", runtime},
                        {"HOME", runtime},
                        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_.path() / "no-bus").string()}});
  if (pid_ <= 0) return;
  ready_ = wait_until(
      [&] {
        return run_program({"pactl", "-s", address_, "set-default-source", "mic"}, {{"HOME", runtime}}) == 0;
      },
      std::chrono::seconds(15));
  // An idle null sink renders in long blocks, so a new recording would wait for its first audio;
  // a low-latency stream of silence keeps it rendering in short ones.
  if (ready_) {
    keep_alive_pid_ = spawn_program({"pacat", "--latency-msec=20", "-s", address_, "-d", "tone", "/dev/zero"},
                                    {{"HOME", runtime}});
  }
}

PulseServer::~PulseServer() {
  stop_program(keep_alive_pid_);
  stop_program(pid_);
}

bool PulseServer::load_module(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"pactl", "-s", address_, "load-module"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, {{"HOME", dir_.path().string()}}) == 0;
}

pid_t PulseServer::play(const std::filesystem::path& file) {
  return spawn_program({"paplay", "--latency-msec=20", "-s", address_, "-d", "tone", file.string()}, {{"HOME", dir_.path().string()}});
}

DbusSession::DbusSession() {
  auto socket = dir_.path() / "bus";
  address_ = "unix:path=" + socket.string();
  pid_ = spawn_program({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_});
  if (pid_ <= 0) return;
  ready_ = wait_until([&] { return std::filesystem::exists(socket); }, std::chrono::seconds(10));
}

DbusSession::~DbusSession() { stop_program(pid_); }

StandInPlayer::StandInPlayer(const DbusSession& bus, const std::string& name, const std::string& status, bool hang) {
  log_ = bus.dir() / (name + ".log");
  auto ready_file = bus.dir() / (name + ".ready");
  std::vector<std::string> argv = {"/usr/bin/python3",
                                   std::string(TAVRIN_SOURCE_DIR) + "/tests/audio/stand_in_player.py",
                                   "--bus", bus.address(), "--name", name, "--status", status,
                                   "--log", log_.string(), "--ready", ready_file.string()};
  if (hang) argv.push_back("--hang");
  pid_ = spawn_program(argv);
  if (pid_ <= 0) return;
  ready_ = wait_until([&] { return std::filesystem::exists(ready_file); }, std::chrono::seconds(10));
}

StandInPlayer::~StandInPlayer() { stop_program(pid_); }

std::vector<std::string> StandInPlayer::calls() const {
  std::vector<std::string> out;
  std::ifstream in(log_);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

}  // namespace tavrin::testing
