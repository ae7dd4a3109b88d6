#pragma once
// Log lines: a level, a target (module path such as "tavrin_lib::audio") and a message.
// Lines go to the installed sink; with none installed they are dropped.

#include <fmt/format.h>

#include <memory>
#include <string>
#include <string_view>

namespace tavrin {

enum class LogLevel : uint8_t { Error, Warn, Info, Debug };

class LogSink {
 public:
  virtual ~LogSink() = default;
  // Whether a line of this level and target would be kept (checked before formatting).
  virtual bool enabled(LogLevel level, std::string_view target) const = 0;
  virtual void write(LogLevel level, std::string_view target, std::string_view message) = 0;
  // Makes sure every line written so far has reached its destination (bounded wait).
  virtual void flush() {}
};

// Installs the process's sink (nullptr removes it). Returns the previous one.
std::shared_ptr<LogSink> set_log_sink(std::shared_ptr<LogSink> sink);
std::shared_ptr<LogSink> log_sink();

// Flushes the installed sink; called before every normal exit of the process.
void flush_logging();

// Removes `sink` when it is still the installed one (a newer sink stays).
void remove_log_sink(const LogSink* sink);

void log_message(LogLevel level, std::string_view target, std::string_view message);

template <class... Args>
void log_at(LogLevel level, std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  auto sink = log_sink();
  if (!sink || !sink->enabled(level, target)) return;
  sink->write(level, target, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void log_error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log_at(LogLevel::Error, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void log_warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log_at(LogLevel::Warn, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void log_info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log_at(LogLevel::Info, target, format, std::forward<Args>(args)...);
}
template <class... Args>
void log_debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  log_at(LogLevel::Debug, target, format, std::forward<Args>(args)...);
}

// Before logging is ready, start-up problems go to standard error as "[WARN] ..." lines.
void startup_warning(std::string_view message);

}  // namespace tavrin
