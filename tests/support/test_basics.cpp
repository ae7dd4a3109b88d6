// The shared test pieces: log capture, scoped environment, temporary folders and caught checks.
#include "support/test_basics.h"

#include <cstdlib>
#include <random>
#include <stdexcept>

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

}  // namespace tavrin::testing
