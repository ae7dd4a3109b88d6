// The GPU devices of ggml's backend registry, read once in a short-lived child process.
#include "transcription/gpu_devices.h"

#include <ggml-backend.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

namespace tavrin {

namespace {

constexpr auto kChildLimit = std::chrono::seconds(3);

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

// Each device as its name, description and "1"/"0" (integrated), each ended by a NUL.
std::string encode(const std::vector<platform::GpuDevice>& devices) {
  std::string out;
  for (const auto& d : devices) {
    out += d.name + '\0' + d.description + '\0' + (d.integrated ? "1" : "0") + '\0';
  }
  return out;
}

std::optional<std::vector<platform::GpuDevice>> decode(const std::string& text) {
  std::vector<std::string> fields;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\0', start);
    if (end == std::string::npos) return std::nullopt;
    fields.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (fields.size() % 3 != 0) return std::nullopt;
  std::vector<platform::GpuDevice> out;
  for (size_t i = 0; i < fields.size(); i += 3) out.push_back({fields[i], fields[i + 1], fields[i + 2] == "1"});
  return out;
}

// The list as a child process reads it, or nullopt when the child could not be started, failed
// or did not answer in time (it is killed then).
std::optional<std::vector<platform::GpuDevice>> devices_from_child() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    ::close(fds[0]);
    const std::string text = encode(registry_devices()) + '\n';
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ::_exit(1);
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + kChildLimit;
  while (!ended) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[4096];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ended = true;
    else text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  if (!ended) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty() || text.back() != '\n')
    return std::nullopt;
  text.pop_back();
  return decode(text);
}

}  // namespace

std::vector<platform::GpuDevice> GgmlGpuDevices::list() {
  std::lock_guard lock(mutex_);
  if (!devices_) {
    devices_ = devices_from_child();
    if (!devices_) devices_ = registry_devices();
  }
  return *devices_;
}

}  // namespace tavrin
