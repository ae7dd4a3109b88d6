// The shared test pieces: log capture, scoped environment, temporary folders and caught checks.
#include "support/test_basics.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <stdexcept>

#include "support/child_process.h"

namespace tavrin::testing {

std::shared_ptr<CapturedLog> CapturedLog::install() {
  auto log = std::make_shared<CapturedLog>();
  set_log_sink(log);
  return log;
}

void CapturedLog::write(LogLevel level, std::string_view target, std::string_view message) {
  std::lock_guard lock(mutex_);
  lines_.push_back({level, std::string(target), std::string(message)});
}

std::vector<LoggedLine> CapturedLog::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool CapturedLog::contains(std::string_view fragment) const {
  std::lock_guard lock(mutex_);
  for (const auto& l : lines_)
    if (l.message.find(fragment) != std::string::npos) return true;
  return false;
}

int CapturedLog::count(std::string_view message) const {
  std::lock_guard lock(mutex_);
  int n = 0;
  for (const auto& l : lines_) n += l.message == message ? 1 : 0;
  return n;
}

void CapturedLog::uninstall() {
  if (log_sink().get() == this) set_log_sink(nullptr);
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
  if (const char* old = std::getenv(name)) old_ = old;
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    setenv(name_, old_->c_str(), 1);
  } else {
    unsetenv(name_);
  }
}

TempDir::TempDir() {
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  for (int i = 0; i < 100; ++i) {
    auto candidate = base / ("tavrin-test-" + std::to_string(rd()));
    std::error_code ec;
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

CaughtChecks::CaughtChecks() {
  previous_ = set_check_handler([seen = seen_](std::string_view rule) {
    {
      std::lock_guard lock(seen->mutex);
      seen->rules.emplace_back(rule);
    }
    throw std::logic_error(std::string(rule));
  });
}

CaughtChecks::~CaughtChecks() { set_check_handler(std::move(previous_)); }

std::vector<std::string> CaughtChecks::rules() const {
  std::lock_guard lock(seen_->mutex);
  return seen_->rules;
}

ImmutableFile::ImmutableFile(const std::filesystem::path& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  int flags = 0;
  if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return;
  flags |= FS_IMMUTABLE_FL;
  made = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
}

ImmutableFile::~ImmutableFile() {
  int flags = 0;
  if (made && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
    flags &= ~FS_IMMUTABLE_FL;
    (void)::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  }
  if (fd >= 0) ::close(fd);
}

void run_on_small_tmpfs(const std::string& size) {
  if (geteuid() != 0 || run_command({"sh", "-c", "command -v unshare"}).exit_code != 0) {
    GTEST_SKIP() << "a private tmpfs needs root and unshare";
  }
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  TempDir mount_point;
  const CommandOutput child = run_command(
      {"unshare", "-m", "--propagation", "private", "sh", "-c",
       std::string("exec 2>&1; mount -t tmpfs -o size=\"$1\" tavrin-small \"$2\" && ") + kSmallTmpfsVariable +
           "=\"$2\" exec \"$3\" --gtest_filter=\"$4\"",
       "sh", size, mount_point.path().string(), self, name},
      std::chrono::minutes(1));
  if (child.out.find("mount: ") != std::string::npos && child.out.find("permission denied") != std::string::npos) {
    GTEST_SKIP() << "tmpfs cannot be mounted here: " << child.out;
  }
  EXPECT_EQ(child.exit_code, 0) << child.out;
  EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
}

}  // namespace tavrin::testing
