#pragma once
// The daily log file: "tavrin.log.YYYY-MM-DD" (UTC date) in the logs folder, written by one
// background thread behind a bounded queue, with a level filter by target prefix.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/logging.h"

namespace tavrin {

// Microseconds since 1970-01-01 UTC; replaceable so that tests drive the date.
using MicrosClock = std::function<uint64_t()>;
MicrosClock system_micros_clock();

// The environment variable that holds the filter directives.
inline constexpr const char* kLogFilterVariable = "TAVRIN_LOG";
inline constexpr size_t kLogQueueCapacity = 128'000;

// A comma-separated list of directives. Each directive is a level ("debug"), or a target and a
// level ("tavrin_lib::audio=debug"), or a target alone (every level of it). Levels: off, error,
// warn, info, debug, trace (any case). A target directive covers that target and the targets
// below it ("tavrin_lib" covers "tavrin_lib::audio"); the longest matching target wins; a line
// that no target directive covers follows the bare level, or is dropped when the list has none.
class LogFilter {
 public:
  // info for every target.
  LogFilter();
  // nullopt when the list cannot be parsed. An empty or blank list is not a valid list.
  static std::optional<LogFilter> parse(std::string_view directives);
  // The filter for a value of the variable: info when absent, empty or invalid.
  static LogFilter from_env_value(const char* value);
  static LogFilter from_env();

  bool enabled(LogLevel level, std::string_view target) const;

 private:
  // Max enabled level as a count: 0 = off, 1 = error, ... 4 = debug (trace counts as debug).
  struct Directive {
    std::string target;
    int max;
  };
  int default_max_ = 3;
  int global_max_ = 3;
  std::vector<Directive> directives_;  // longest target first
};

// "tavrin.log.2026-03-14" for a time in that UTC day.
std::string log_file_name(uint64_t micros);
// "2026-03-14T09:26:53.589793Z  INFO tavrin_lib::logging: text\n"
std::string format_log_line(uint64_t micros, LogLevel level, std::string_view target, std::string_view message);

struct FileLogOptions {
  MicrosClock clock;  // the system clock when empty
  LogFilter filter;
  size_t capacity = kLogQueueCapacity;
};

// The sink: formats on the caller's thread, queues without waiting, and one writer thread
// appends to the file of the line's UTC day. A full queue drops the new line (counted).
class FileLogSink final : public LogSink {
 public:
  // Opens today's file (created when missing, else appended to) and starts the writer.
  // The logs folder must exist. Fails with the system's text for the failure.
  static Result<std::shared_ptr<FileLogSink>> open(std::filesystem::path logs_dir, FileLogOptions options);
  ~FileLogSink() override;

  bool enabled(LogLevel level, std::string_view target) const override;
  void write(LogLevel level, std::string_view target, std::string_view message) override;
  // Waits (at most `limit`) until every line queued before the call has been written.
  void flush() override;
  bool flush_for(std::chrono::milliseconds limit);
  // Writes out what is queued (bounded wait) and ends the writer; later lines are dropped.
  void stop();

  uint64_t dropped() const;
  // Holds the writer back (tests of the full queue): while paused nothing leaves the queue
  // until a flush or stop.
  void pause_writer(bool paused);

  FileLogSink(std::filesystem::path dir, FileLogOptions options, std::FILE* file, std::string file_name);

 private:
  void run();
  void write_line(const std::string& file_name, const std::string& line);

  std::filesystem::path dir_;
  MicrosClock clock_;
  LogFilter filter_;
  size_t capacity_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;     // the writer waits for lines
  std::condition_variable written_;  // flushers wait for progress
  std::deque<std::pair<std::string, std::string>> queue_;  // (file name, line)
  uint64_t queued_seq_ = 0;
  uint64_t written_seq_ = 0;
  uint64_t dropped_ = 0;
  bool stopping_ = false;
  bool paused_ = false;

  // Writer thread only.
  std::FILE* file_ = nullptr;
  std::string file_name_;

  std::thread writer_;
};

// Keeps the writer running while it lives; its release writes out what is queued and stops
// the writer. An empty guard holds no writer.
class LogWriterGuard {
 public:
  LogWriterGuard() = default;
  explicit LogWriterGuard(std::shared_ptr<FileLogSink> sink) : sink_(std::move(sink)) {}
  LogWriterGuard(LogWriterGuard&&) noexcept = default;
  LogWriterGuard& operator=(LogWriterGuard&& other) noexcept;
  ~LogWriterGuard();

  const std::shared_ptr<FileLogSink>& sink() const { return sink_; }
  void release();

 private:
  std::shared_ptr<FileLogSink> sink_;
};

// Creates the logs folder, opens today's file, starts the writer, installs the sink as the
// process's logger with the filter from TAVRIN_LOG, and logs "Tavrin logging initialized".
// Errors are of kind Other with the system's text for the failure.
Result<LogWriterGuard> init_logging(const std::filesystem::path& logs_dir);
Result<LogWriterGuard> init_logging(const std::filesystem::path& logs_dir, FileLogOptions options);

}  // namespace tavrin
