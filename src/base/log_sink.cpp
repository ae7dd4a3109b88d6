// The process-wide log sink: one shared destination for log lines, swapped under its own mutex.
#include <atomic>
#include <cstdio>
#include <mutex>

#include "base/logging.h"

namespace tavrin {

namespace {
std::mutex g_sink_mutex;
std::shared_ptr<LogSink> g_sink;
}  // namespace

std::shared_ptr<LogSink> set_log_sink(std::shared_ptr<LogSink> sink) {
  std::lock_guard lock(g_sink_mutex);
  std::swap(g_sink, sink);
  return sink;
}

std::shared_ptr<LogSink> log_sink() {
  std::lock_guard lock(g_sink_mutex);
  return g_sink;
}

void flush_logging() {
  if (auto sink = log_sink()) sink->flush();
}

void remove_log_sink(const LogSink* sink) {
  std::shared_ptr<LogSink> removed;  // released outside the lock
  std::lock_guard lock(g_sink_mutex);
  if (g_sink.get() == sink) removed = std::move(g_sink);
}

void log_message(LogLevel level, std::string_view target, std::string_view message) {
  auto sink = log_sink();
  if (sink && sink->enabled(level, target)) sink->write(level, target, message);
}

void startup_warning(std::string_view message) {
  std::string line = "[WARN] ";
  line.append(message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace tavrin
