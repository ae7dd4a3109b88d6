// The GPU devices of ggml's backend registry, read once by the GPU list program.
#include "transcription/gpu_devices.h"

#include <ggml-backend.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/logging.h"

extern char** environ;

namespace tavrin {

namespace {

constexpr const char* kTarget = "tavrin_lib::transcription::gpu";

std::vector<platform::GpuDevice> registry_devices() {
  std::vector<platform::GpuDevice> out;
  const size_t count = ggml_backend_dev_count();
  for (size_t i = 0; i < count; ++i) {
    ggml_backend_dev_t device = ggml_backend_dev_get(i);
    const enum ggml_backend_dev_type type = ggml_backend_dev_type(device);
    if (type != GGML_BACKEND_DEVICE_TYPE_GPU && type != GGML_BACKEND_DEVICE_TYPE_IGPU) continue;
    const char* name = ggml_backend_dev_name(device);
    const char* description = ggml_backend_dev_description(device);
    out.push_back({name ? name : "", description ? description : "", type == GGML_BACKEND_DEVICE_TYPE_IGPU});
  }
  return out;
}

// Each device as its name, description and "1"/"0" (integrated), each ended by a NUL; the whole
// list ended by a newline, so that a cut answer is told from an empty list.
std::string encode(const std::vector<platform::GpuDevice>& devices) {
  std::string out;
  for (const auto& d : devices) {
    out += d.name + '\0' + d.description + '\0' + (d.integrated ? "1" : "0") + '\0';
  }
  return out + '\n';
}

std::optional<std::vector<platform::GpuDevice>> decode(std::string text) {
  if (text.empty() || text.back() != '\n') return std::nullopt;
  text.pop_back();
  std::vector<std::string> fields;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\0', start);
    if (end == std::string::npos) return std::nullopt;
    fields.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (fields.size() % 3 != 0) return std::nullopt;
  std::vector<platform::GpuDevice> out;
  for (size_t i = 0; i < fields.size(); i += 3) {
    if (fields[i + 2] != "0" && fields[i + 2] != "1") return std::nullopt;
    out.push_back({fields[i], fields[i + 1], fields[i + 2] == "1"});
  }
  return out;
}

// A started program: its pid, a pidfd to wait on (-1 when the kernel has none), and the read end
// of the pipe on its standard output.
struct Started {
  pid_t pid = -1;
  int pidfd = -1;
  int output = -1;
};

// Starts `program` with its standard output on a new pipe, standard input on /dev/null, no
// signal blocked and SIGPIPE at its default. The error is errno's.
std::optional<Started> start(const std::filesystem::path& program, int& error) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error = errno;
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  Started started;
  error = ::posix_spawn(&started.pid, path.c_str(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (error != 0) {
    ::close(fds[0]);
    return std::nullopt;
  }
  started.output = fds[0];
  started.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, started.pid, 0));
  return started;
}

// The list as `program` prints it, or nullopt when it could not be started, failed, or did not
// both answer and end within `limit` (it is killed then). `why` says which.
std::optional<std::vector<platform::GpuDevice>> devices_from_program(const std::filesystem::path& program,
                                                                     std::chrono::milliseconds limit,
                                                                     std::string& why) {
  int error = 0;
  std::optional<Started> child = start(program, error);
  if (!child) {
    why = fmt::format("cannot start {}: {}", program.string(), std::strerror(error));
    return std::nullopt;
  }
  std::string text;
  bool answered = false, ended = false;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!answered || !ended) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // Without a pidfd the exit is awaited once the answer is complete (below).
    if (answered && child->pidfd < 0) break;
    pollfd p[2] = {{answered ? -1 : child->output, POLLIN, 0}, {ended ? -1 : child->pidfd, POLLIN, 0}};
    const int ready = ::poll(p, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    if (p[0].revents != 0) {
      char buffer[4096];
      const ssize_t n = ::read(child->output, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) answered = true;
      else text.append(buffer, static_cast<size_t>(n));
    }
    if (p[1].revents != 0 && ::waitpid(child->pid, &status, WNOHANG) == child->pid) ended = true;
  }
  ::close(child->output);
  if (child->pidfd >= 0) ::close(child->pidfd);
  if (!ended) {
    const bool awaiting_exit = answered && child->pidfd < 0;
    if (!awaiting_exit) ::kill(child->pid, SIGKILL);
    while (::waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!awaiting_exit) {
      why = fmt::format("{} did not answer and end within {} ms", program.string(), limit.count());
      return std::nullopt;
    }
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    why = WIFEXITED(status) ? fmt::format("{} exited with code {}", program.string(), WEXITSTATUS(status))
                            : fmt::format("{} ended by signal {}", program.string(), WTERMSIG(status));
    return std::nullopt;
  }
  auto devices = decode(std::move(text));
  if (!devices) why = fmt::format("{} gave no readable list", program.string());
  return devices;
}

}  // namespace

std::filesystem::path default_gpu_list_program() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return self.parent_path() / "tavrin-gpu-list";
}

int print_gpu_devices() {
  // Nothing the caller left open stays open here; whatever the drivers print goes to standard
  // error (or nowhere, when there is none), so that the list's own descriptor carries it alone.
  ::close_range(3, ~0U, 0);
  const int out = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (out < 0) return 1;
  if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0) return 1;
    ::close(null);
  }
  const std::string text = encode(registry_devices());
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(out, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 1;
    done += static_cast<size_t>(n);
  }
  return ::close(out) == 0 ? 0 : 1;
}

GgmlGpuDevices::GgmlGpuDevices(std::filesystem::path program, std::chrono::milliseconds limit)
    : program_(std::move(program)), limit_(limit) {}

std::vector<platform::GpuDevice> GgmlGpuDevices::list() {
  std::lock_guard lock(mutex_);
  if (!devices_) {
    std::string why = "no GPU list program";
    if (!program_.empty()) devices_ = devices_from_program(program_, limit_, why);
    if (!devices_) {
      log_warn(kTarget, "GPU list program failed ({}); reading the list in this process", why);
      devices_ = registry_devices();
    }
  }
  return *devices_;
}

}  // namespace tavrin
