// Starts and stops a private Xvfb for the tests that need a display; it ends with this process.
#include "support/x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>

#include "support/child_process.h"

namespace tavrin::testing {

namespace {

void stop(pid_t pid) { stop_owned(pid, std::chrono::seconds(5)); }

}  // namespace

std::unique_ptr<XvfbServer> XvfbServer::start(std::string* error) {
  auto fail = [error](std::string why) -> std::unique_ptr<XvfbServer> {
    if (error) *error = std::move(why);
    return nullptr;
  };
  int fds[2];
  if (pipe(fds) != 0) return fail("pipe failed");
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  const std::string fd = std::to_string(fds[1]);
  const pid_t pid = spawn_owned({"Xvfb", "-displayfd", fd, "-nolisten", "tcp", "-screen", "0", "1024x768x24", "-noreset"});
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return fail("fork failed");
  }
  close(fds[1]);

  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (number.empty() || number.back() != '\n') {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[16];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (number.empty() || number.back() != '\n') {
    stop(pid);
    return fail("Xvfb did not report its display within 10 s");
  }
  number.pop_back();
  return std::unique_ptr<XvfbServer>(new XvfbServer(pid, ":" + number));
}

XvfbServer::XvfbServer(pid_t pid, std::string display) : pid_(pid), display_(std::move(display)) {
  env_.emplace("DISPLAY", display_);
}

XvfbServer::~XvfbServer() {
  env_.reset();
  stop(pid_);
}

}  // namespace tavrin::testing
