// The single-instance lock: flock on a file of the user's runtime folder.
#include "app/single_instance.h"

#include "base/error.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>


namespace tavrin {

std::filesystem::path instance_lock_path() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime == '/') return std::filesystem::path(runtime) / "tavrin.lock";
  std::error_code ec;
  auto tmp = std::filesystem::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  return tmp / fmt::format("tavrin-{}.lock", getuid());
}

InstanceLock acquire_instance_lock(const std::filesystem::path& path) {
  InstanceLock lock;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    lock.error = os_error_text(std::error_code(errno, std::generic_category()));
    return lock;
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    int code = errno;
    ::close(fd);
    if (code == EWOULDBLOCK) {
      lock.state = InstanceLock::State::HeldElsewhere;
    } else {
      lock.error = os_error_text(std::error_code(code, std::generic_category()));
    }
    return lock;
  }
  lock.state = InstanceLock::State::Acquired;
  lock.fd = fd;
  return lock;
}

}  // namespace tavrin
