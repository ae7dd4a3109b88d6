// Log filters, the daily file's name and line format, and the writer thread of the file sink.
#include "base/logging_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "base/clock.h"

namespace tavrin {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kFlushLimit{2000};

struct CivilTime {
  int64_t year;
  unsigned month, day, hour, minute, second, micros;
};

// Gregorian date of a day count since 1970-01-01 (Howard Hinnant's algorithm).
CivilTime civil_from_micros(uint64_t micros) {
  const uint64_t secs = micros / 1'000'000;
  const int64_t days = static_cast<int64_t>(secs / 86'400);
  const uint64_t in_day = secs % 86'400;
  const int64_t z = days + 719'468;
  const int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
  const unsigned doe = static_cast<unsigned>(z - era * 146'097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
  return {y,
          m,
          d,
          static_cast<unsigned>(in_day / 3600),
          static_cast<unsigned>(in_day / 60 % 60),
          static_cast<unsigned>(in_day % 60),
          static_cast<unsigned>(micros % 1'000'000)};
}

const char* level_text(LogLevel level) {
  switch (level) {
    case LogLevel::Error: return "ERROR";
    case LogLevel::Warn: return " WARN";
    case LogLevel::Info: return " INFO";
    case LogLevel::Debug: return "DEBUG";
  }
  return " INFO";
}

// 1 = error ... 4 = debug.
int level_rank(LogLevel level) {
  switch (level) {
    case LogLevel::Error: return 1;
    case LogLevel::Warn: return 2;
    case LogLevel::Info: return 3;
    case LogLevel::Debug: return 4;
  }
  return 3;
}

std::string trim_ascii(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

std::optional<int> parse_level(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "off") return 0;
  if (lower == "error") return 1;
  if (lower == "warn") return 2;
  if (lower == "info") return 3;
  if (lower == "debug" || lower == "trace") return 4;
  return std::nullopt;
}

bool valid_target(std::string_view target) {
  if (target.empty()) return false;
  return std::all_of(target.begin(), target.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
           c == '-' || c == '.';
  });
}

bool target_covers(std::string_view directive, std::string_view target) {
  if (target.size() < directive.size() || target.compare(0, directive.size(), directive) != 0) return false;
  return target.size() == directive.size() || target.substr(directive.size(), 2) == "::";
}

std::FILE* open_append(const fs::path& path, int* error) {
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) *error = errno;
  return file;
}

}  // namespace

MicrosClock system_micros_clock() {
  return [] { return us_since_epoch(std::chrono::system_clock::now()); };
}

// --- filter ------------------------------------------------------------------------------

LogFilter::LogFilter() = default;

std::optional<LogFilter> LogFilter::parse(std::string_view directives) {
  LogFilter filter;
  filter.default_max_ = 0;
  bool any = false;
  size_t start = 0;
  while (start <= directives.size()) {
    size_t comma = directives.find(',', start);
    if (comma == std::string_view::npos) comma = directives.size();
    std::string item = trim_ascii(directives.substr(start, comma - start));
    start = comma + 1;
    if (item.empty()) continue;
    any = true;
    size_t eq = item.find('=');
    if (eq == std::string::npos) {
      if (auto level = parse_level(item)) {
        filter.default_max_ = *level;
      } else if (valid_target(item)) {
        filter.directives_.push_back({item, 4});
      } else {
        return std::nullopt;
      }
      continue;
    }
    std::string target = trim_ascii(std::string_view(item).substr(0, eq));
    auto level = parse_level(trim_ascii(std::string_view(item).substr(eq + 1)));
    if (!level || !valid_target(target)) return std::nullopt;
    filter.directives_.push_back({target, *level});
  }
  if (!any) return std::nullopt;
  // Longest target first; among equal targets the later directive wins.
  std::stable_sort(filter.directives_.begin(), filter.directives_.end(),
                   [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  std::vector<Directive> unique;
  for (auto it = filter.directives_.rbegin(); it != filter.directives_.rend(); ++it) {
    bool seen = std::any_of(unique.begin(), unique.end(), [&](const Directive& d) { return d.target == it->target; });
    if (!seen) unique.push_back(*it);
  }
  std::stable_sort(unique.begin(), unique.end(),
                   [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  filter.directives_ = std::move(unique);
  filter.global_max_ = filter.default_max_;
  for (const Directive& d : filter.directives_) filter.global_max_ = std::max(filter.global_max_, d.max);
  return filter;
}

LogFilter LogFilter::from_env_value(const char* value) {
  if (value == nullptr) return LogFilter();
  auto parsed = parse(value);
  return parsed ? std::move(*parsed) : LogFilter();
}

LogFilter LogFilter::from_env() { return from_env_value(std::getenv(kLogFilterVariable)); }

bool LogFilter::enabled(LogLevel level, std::string_view target) const {
  const int rank = level_rank(level);
  if (rank > global_max_) return false;
  for (const Directive& d : directives_) {
    if (target_covers(d.target, target)) return rank <= d.max;
  }
  return rank <= default_max_;
}

// --- formats -----------------------------------------------------------------------------

std::string log_file_name(uint64_t micros) {
  const CivilTime t = civil_from_micros(micros);
  return fmt::format("tavrin.log.{:04}-{:02}-{:02}", t.year, t.month, t.day);
}

std::string format_log_line(uint64_t micros, LogLevel level, std::string_view target, std::string_view message) {
  const CivilTime t = civil_from_micros(micros);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z {} {}: {}\n", t.year, t.month, t.day, t.hour,
                     t.minute, t.second, t.micros, level_text(level), target, message);
}

// --- sink --------------------------------------------------------------------------------

FileLogSink::FileLogSink(fs::path dir, FileLogOptions options, std::FILE* file, std::string file_name)
    : dir_(std::move(dir)),
      clock_(options.clock ? std::move(options.clock) : system_micros_clock()),
      filter_(std::move(options.filter)),
      capacity_(std::max<size_t>(1, options.capacity)),
      file_(file),
      file_name_(std::move(file_name)) {}

Result<std::shared_ptr<FileLogSink>> FileLogSink::open(fs::path logs_dir, FileLogOptions options) {
  MicrosClock clock = options.clock ? options.clock : system_micros_clock();
  options.clock = clock;
  std::string name = log_file_name(clock());
  int error = 0;
  std::FILE* file = open_append(logs_dir / name, &error);
  if (file == nullptr) return AppError::other(os_error_text(std::error_code(error, std::generic_category())));
  auto sink = std::make_shared<FileLogSink>(std::move(logs_dir), std::move(options), file, std::move(name));
  try {
    sink->writer_ = std::thread([raw = sink.get()] { raw->run(); });
  } catch (const std::system_error& e) {
    // Without its writer thread the log cannot work at all.
    std::fprintf(stderr, "Unable to spawn the non-blocking log writer thread: %s\n", e.what());
    std::abort();
  }
  return sink;
}

FileLogSink::~FileLogSink() {
  stop();
  if (file_ != nullptr) std::fclose(file_);
}

bool FileLogSink::enabled(LogLevel level, std::string_view target) const { return filter_.enabled(level, target); }

void FileLogSink::write(LogLevel level, std::string_view target, std::string_view message) {
  if (!filter_.enabled(level, target)) return;
  const uint64_t now = clock_();
  std::string line = format_log_line(now, level, target, message);
  std::string name = log_file_name(now);
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    if (queue_.size() >= capacity_) {
      ++dropped_;
      return;
    }
    queue_.emplace_back(std::move(name), std::move(line));
    ++queued_seq_;
  }
  wake_.notify_one();
}

void FileLogSink::flush() { flush_for(kFlushLimit); }

bool FileLogSink::flush_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  if (!writer_.joinable()) return queue_.empty();
  paused_ = false;
  wake_.notify_all();
  const uint64_t target = queued_seq_;
  return written_.wait_for(lock, limit, [&] { return written_seq_ >= target; });
}

void FileLogSink::stop() {
  {
    std::unique_lock lock(mutex_);
    if (!writer_.joinable()) return;
    paused_ = false;
    const uint64_t target = queued_seq_;
    wake_.notify_all();
    written_.wait_for(lock, kFlushLimit, [&] { return written_seq_ >= target; });
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  writer_.join();
}

uint64_t FileLogSink::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

void FileLogSink::pause_writer(bool paused) {
  {
    std::lock_guard lock(mutex_);
    paused_ = paused;
  }
  wake_.notify_all();
}

void FileLogSink::run() {
  std::vector<std::pair<std::string, std::string>> batch;
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [&] { return stopping_ || (!paused_ && !queue_.empty()); });
    if (stopping_) return;
    batch.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
    queue_.clear();
    lock.unlock();
    for (const auto& [name, line] : batch) write_line(name, line);
    if (file_ != nullptr) std::fflush(file_);
    lock.lock();
    written_seq_ += batch.size();
    batch.clear();
    written_.notify_all();
  }
}

void FileLogSink::write_line(const std::string& file_name, const std::string& line) {
  // The file follows the line's UTC day and only ever moves forward: a line stamped just before
  // midnight that is taken after a newer one stays in the newer file.
  if (file_name > file_name_) {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    file_name_ = file_name;
  }
  if (file_ == nullptr) {
    int error = 0;
    file_ = open_append(dir_ / file_name_, &error);
    if (file_ == nullptr) return;  // tried again with the next line
  }
  std::fwrite(line.data(), 1, line.size(), file_);
}

// --- guard and start-up ------------------------------------------------------------------

LogWriterGuard& LogWriterGuard::operator=(LogWriterGuard&& other) noexcept {
  if (this != &other) {
    release();
    sink_ = std::move(other.sink_);
  }
  return *this;
}

LogWriterGuard::~LogWriterGuard() { release(); }

void LogWriterGuard::release() {
  if (!sink_) return;
  remove_log_sink(sink_.get());
  sink_->stop();
  sink_.reset();
}

Result<LogWriterGuard> init_logging(const fs::path& logs_dir) {
  FileLogOptions options;
  options.filter = LogFilter::from_env();
  return init_logging(logs_dir, std::move(options));
}

Result<LogWriterGuard> init_logging(const fs::path& logs_dir, FileLogOptions options) {
  std::error_code ec;
  fs::create_directories(logs_dir, ec);
  if (!ec && !fs::is_directory(logs_dir, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) return AppError::other(os_error_text(ec));
  auto sink = FileLogSink::open(logs_dir, std::move(options));
  if (!sink) return sink.take_error();
  set_log_sink(*sink);
  // Lines still queued when the process exits normally are written out first.
  static const bool flush_at_exit = [] { return std::atexit([] { flush_logging(); }) == 0; }();
  (void)flush_at_exit;
  log_info("tavrin_lib::logging", "Tavrin logging initialized");
  return LogWriterGuard(std::move(*sink));
}

}  // namespace tavrin
