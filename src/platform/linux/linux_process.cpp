// Detached program start through posix_spawnp: an argument vector, no shell.
#include "platform/linux/linux_process.h"

#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <thread>

extern char** environ;

namespace tavrin::platform {

std::string os_error_message(int code) { return os_error_text(std::error_code(code, std::generic_category())); }

Status spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return AppError::other(os_error_message(EINVAL));
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (rc != 0) return AppError::other(os_error_message(rc));
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace tavrin::platform
