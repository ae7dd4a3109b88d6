// Guards the log files: daily names, line format, level filter and the bounded flush.
#include "base/logging_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/clock.h"
#include "storage/database.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// 2026-03-14T09:26:53.589793Z
constexpr uint64_t kSampleMicros = 1'773'480'413'589'793ULL;
// 2026-03-14T23:59:59.500Z
constexpr uint64_t kBeforeMidnightMs = 1'773'532'799'500ULL;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> read_lines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

FileLogOptions manual_options(ManualTime& time, LogFilter filter = LogFilter()) {
  FileLogOptions options;
  options.clock = [&time] { return time.now_ms() * 1000; };
  options.filter = std::move(filter);
  return options;
}

// A system clock set before 1970 reads as 1970-01-01T00:00:00Z in log lines and in the store's
// timestamps, instead of wrapping around to a date hundreds of millions of years ahead.
TEST(LogFormat, AClockBefore1970ReadsAsTheEpoch) {
  using namespace std::chrono;
  const system_clock::time_point epoch{};
  for (auto before : {epoch - microseconds(1), epoch - hours(24 * 365 * 10), system_clock::time_point::min()}) {
    EXPECT_EQ(ms_since_epoch(before), 0u);
    EXPECT_EQ(us_since_epoch(before), 0u);
    EXPECT_EQ(format_utc_timestamp(ms_since_epoch(before)), "1970-01-01T00:00:00Z");
    EXPECT_EQ(format_log_line(us_since_epoch(before), LogLevel::Info, "tavrin_lib", "x"),
              "1970-01-01T00:00:00.000000Z  INFO tavrin_lib: x\n");
  }
  EXPECT_EQ(ms_since_epoch(epoch + microseconds(1'500'999)), 1500u);
  EXPECT_EQ(us_since_epoch(epoch + microseconds(1'500'999)), 1'500'999u);
  EXPECT_EQ(format_utc_timestamp(ms_since_epoch(epoch + seconds(kSampleMicros / 1'000'000))), "2026-03-14T09:26:53Z");
}

TEST(LogFormat, FileNameAndLineForms) {
  EXPECT_EQ(log_file_name(kSampleMicros), "tavrin.log.2026-03-14");
  EXPECT_EQ(log_file_name(0), "tavrin.log.1970-01-01");
  // 2024-02-29 (leap day) and 2000-03-01.
  EXPECT_EQ(log_file_name(1'709'164'800'000'000ULL), "tavrin.log.2024-02-29");
  EXPECT_EQ(log_file_name(951'868'800'000'000ULL), "tavrin.log.2000-03-01");

  struct Case {
    LogLevel level;
    const char* line;
  } cases[] = {
      {LogLevel::Error, "2026-03-14T09:26:53.589793Z ERROR tavrin_lib::logging: Tavrin logging initialized\n"},
      {LogLevel::Warn, "2026-03-14T09:26:53.589793Z  WARN tavrin_lib::logging: Tavrin logging initialized\n"},
      {LogLevel::Info, "2026-03-14T09:26:53.589793Z  INFO tavrin_lib::logging: Tavrin logging initialized\n"},
      {LogLevel::Debug, "2026-03-14T09:26:53.589793Z DEBUG tavrin_lib::logging: Tavrin logging initialized\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_log_line(kSampleMicros, c.level, "tavrin_lib::logging", "Tavrin logging initialized"), c.line);
  }
  // Microseconds keep their leading zeros.
  EXPECT_EQ(format_log_line(1'000'042, LogLevel::Info, "t", "m"), "1970-01-01T00:00:01.000042Z  INFO t: m\n");
}

TEST(LogFilterTest, DirectiveTable) {
  struct Case {
    const char* value;  // nullptr: variable absent
    LogLevel level;
    const char* target;
    bool written;
  } cases[] = {
      {nullptr, LogLevel::Info, "tavrin_lib", true},
      {nullptr, LogLevel::Debug, "tavrin_lib::transcription", false},
      {"", LogLevel::Debug, "tavrin_lib", false},
      {"", LogLevel::Info, "tavrin_lib", true},
      {"debug", LogLevel::Debug, "anything", true},
      {"WARN", LogLevel::Info, "tavrin_lib", false},
      {"WARN", LogLevel::Warn, "tavrin_lib", true},
      {"tavrin_lib=debug", LogLevel::Debug, "tavrin_lib::transcription", true},
      {"tavrin_lib=debug", LogLevel::Debug, "tavrin_lib::transcription::local", true},
      {"tavrin_lib=debug", LogLevel::Info, "whisper", false},  // a list without a bare level
      {"info,tavrin_lib=debug", LogLevel::Info, "whisper", true},
      {"info,tavrin_lib=debug", LogLevel::Debug, "whisper", false},
      {"tavrin=debug", LogLevel::Debug, "tavrin_lib", false},  // whole path segments only
      {"tavrin_lib=error,tavrin_lib::audio=debug", LogLevel::Debug, "tavrin_lib::audio", true},
      {"tavrin_lib=error,tavrin_lib::audio=debug", LogLevel::Warn, "tavrin_lib::storage", false},
      {"debug,tavrin_lib::tray=off", LogLevel::Error, "tavrin_lib::tray", false},
      {"debug,tavrin_lib::tray=off", LogLevel::Debug, "tavrin_lib::state", true},
      {" tavrin_lib = debug , ", LogLevel::Debug, "tavrin_lib", true},
      {"tavrin_lib", LogLevel::Debug, "tavrin_lib::commands", true},  // a bare target: every level
      {"trace", LogLevel::Debug, "tavrin_lib", true},
      // Invalid lists fall back to info.
      {"tavrin_lib=loud", LogLevel::Debug, "tavrin_lib", false},
      {"tavrin_lib=loud", LogLevel::Info, "tavrin_lib", true},
      {"=debug", LogLevel::Info, "tavrin_lib", true},
      {"debug,=warn", LogLevel::Debug, "tavrin_lib", false},
      {"tavrin lib=debug", LogLevel::Info, "tavrin_lib", true},
      {",,", LogLevel::Info, "tavrin_lib", true},
  };
  for (const Case& c : cases) {
    LogFilter filter = LogFilter::from_env_value(c.value);
    EXPECT_EQ(filter.enabled(c.level, c.target), c.written)
        << "value=" << (c.value ? c.value : "(absent)") << " target=" << c.target << " level=" << int(c.level);
  }
  EXPECT_FALSE(LogFilter::parse("tavrin_lib=loud").has_value());
  EXPECT_TRUE(LogFilter::parse("tavrin_lib=debug").has_value());
}

TEST(FileLogSinkTest, RotatesAtUtcMidnightAndAppendsWithinADay) {
  TempDir dir;
  ManualTime time(kBeforeMidnightMs);
  {
    auto sink = FileLogSink::open(dir.path(), manual_options(time));
    ASSERT_TRUE(sink.ok()) << sink.error().display();
    (*sink)->write(LogLevel::Info, "tavrin_lib", "before midnight");
    time.advance(std::chrono::milliseconds(499));  // 23:59:59.999
    (*sink)->write(LogLevel::Info, "tavrin_lib", "last of the day");
    time.advance(std::chrono::milliseconds(1));  // 00:00:00.000
    (*sink)->write(LogLevel::Info, "tavrin_lib", "after midnight");
    ASSERT_TRUE((*sink)->flush_for(std::chrono::seconds(10)));
  }
  ASSERT_EQ(files_in(dir.path()), (std::vector<std::string>{"tavrin.log.2026-03-14", "tavrin.log.2026-03-15"}));
  EXPECT_EQ(read_lines(dir.path() / "tavrin.log.2026-03-14"),
            (std::vector<std::string>{"2026-03-14T23:59:59.500000Z  INFO tavrin_lib: before midnight",
                                      "2026-03-14T23:59:59.999000Z  INFO tavrin_lib: last of the day"}));
  EXPECT_EQ(read_lines(dir.path() / "tavrin.log.2026-03-15"),
            (std::vector<std::string>{"2026-03-15T00:00:00.000000Z  INFO tavrin_lib: after midnight"}));

  // A second run on the same day appends to that day's file.
  {
    auto sink = FileLogSink::open(dir.path(), manual_options(time));
    ASSERT_TRUE(sink.ok());
    (*sink)->write(LogLevel::Info, "tavrin_lib", "second run");
  }
  EXPECT_EQ(read_lines(dir.path() / "tavrin.log.2026-03-15").size(), 2u);
}

TEST(FileLogSinkTest, LineStampedBeforeMidnightTakenLateStaysInTheNewFile) {
  // Threads stamp their lines before queueing them, so a line from the old day may arrive after
  // one from the new day; the file never goes back.
  TempDir dir;
  ManualTime time(kBeforeMidnightMs + 1000);  // 00:00:00.500
  uint64_t override_micros = 0;
  FileLogOptions options;
  options.clock = [&] { return override_micros != 0 ? override_micros : time.now_ms() * 1000; };
  auto sink = FileLogSink::open(dir.path(), std::move(options));
  ASSERT_TRUE(sink.ok());
  (*sink)->write(LogLevel::Info, "t", "new day");
  override_micros = kBeforeMidnightMs * 1000;
  (*sink)->write(LogLevel::Info, "t", "old day, late");
  ASSERT_TRUE((*sink)->flush_for(std::chrono::seconds(10)));
  EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"tavrin.log.2026-03-15"}));
  EXPECT_EQ(read_lines(dir.path() / "tavrin.log.2026-03-15").size(), 2u);
}

TEST(FileLogSinkTest, FullQueueDropsTheNewestLines) {
  TempDir dir;
  ManualTime time;
  FileLogOptions options = manual_options(time);
  options.capacity = 3;
  auto opened = FileLogSink::open(dir.path(), std::move(options));
  ASSERT_TRUE(opened.ok());
  auto sink = *opened;
  sink->pause_writer(true);
  for (int i = 1; i <= 5; ++i) sink->write(LogLevel::Info, "t", fmt::format("line {}", i));
  EXPECT_EQ(sink->dropped(), 2u);
  ASSERT_TRUE(sink->flush_for(std::chrono::seconds(10)));
  // Once there is room again, lines are written.
  sink->write(LogLevel::Info, "t", "line 6");
  ASSERT_TRUE(sink->flush_for(std::chrono::seconds(10)));
  std::vector<std::string> messages;
  for (const auto& line : read_lines(dir.path() / log_file_name(time.now_ms() * 1000))) {
    messages.push_back(line.substr(line.find(": ") + 2));
  }
  EXPECT_EQ(messages, (std::vector<std::string>{"line 1", "line 2", "line 3", "line 6"}));
  EXPECT_EQ(sink->dropped(), 2u);
}

TEST(FileLogSinkTest, FilteredLinesNeverReachTheFile) {
  TempDir dir;
  ManualTime time;
  auto sink = FileLogSink::open(dir.path(), manual_options(time, *LogFilter::parse("tavrin_lib=debug")));
  ASSERT_TRUE(sink.ok());
  (*sink)->write(LogLevel::Debug, "tavrin_lib::transcription", "kept");
  (*sink)->write(LogLevel::Info, "other", "dropped");
  ASSERT_TRUE((*sink)->flush_for(std::chrono::seconds(10)));
  auto lines = read_lines(dir.path() / log_file_name(time.now_ms() * 1000));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("DEBUG tavrin_lib::transcription: kept"), std::string::npos);
}

class InitLoggingTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = set_log_sink(nullptr); }
  void TearDown() override { set_log_sink(previous_); }
  std::shared_ptr<LogSink> previous_;
};

TEST_F(InitLoggingTest, FirstLineInTodaysFileAndFlushBeforeExit) {
  TempDir dir;
  ManualTime time;
  const fs::path logs = dir.path() / "Tavrin" / "logs";
  auto guard = init_logging(logs, manual_options(time));
  ASSERT_TRUE(guard.ok()) << guard.error().display();
  ASSERT_EQ(log_sink(), guard->sink());

  // A line still queued when the process is about to end reaches the file with the flush.
  guard->sink()->pause_writer(true);
  log_info("tavrin_lib::tray", "Quit from tray");
  flush_logging();
  const fs::path file = logs / log_file_name(time.now_ms() * 1000);
  auto lines = read_lines(file);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(27), "  INFO tavrin_lib::logging: Tavrin logging initialized");
  EXPECT_EQ(lines[1].substr(27), "  INFO tavrin_lib::tray: Quit from tray");

  // Releasing the guard writes out what is queued and uninstalls the logger.
  guard->sink()->pause_writer(true);
  log_warn("tavrin_lib", "queued at release");
  guard->release();
  EXPECT_EQ(log_sink(), nullptr);
  EXPECT_EQ(read_lines(file).size(), 3u);
  log_info("tavrin_lib", "after release");  // dropped, no logger
  EXPECT_EQ(read_lines(file).size(), 3u);
}

TEST_F(InitLoggingTest, LinesQueuedAtProcessExitAreWritten) {
  TempDir dir;
  const fs::path logs = dir.path() / "logs";
  // The child is a fork of this process, so it sees the same temporary folder.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        auto guard = init_logging(logs);
        if (!guard.ok()) std::_Exit(3);
        guard->sink()->pause_writer(true);  // nothing leaves the queue on its own
        log_info("tavrin_lib", "last line before exit");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  ASSERT_EQ(files_in(logs).size(), 1u);
  const std::string text = read_text(logs / files_in(logs)[0]);
  EXPECT_NE(text.find("tavrin_lib: last line before exit\n"), std::string::npos) << text;
}

TEST_F(InitLoggingTest, BlockedLogsFolderFailsWithoutCreatingAFile) {
  TempDir dir;
  std::ofstream(dir.path() / "logs") << "not a folder";
  auto guard = init_logging(dir.path() / "logs");
  ASSERT_FALSE(guard.ok());
  EXPECT_EQ(guard.error().kind(), ErrorKind::Other);
  EXPECT_NE(guard.error().display().find("(os error "), std::string::npos) << guard.error().display();
  EXPECT_EQ(log_sink(), nullptr);
  EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"logs"}));
}

TEST_F(InitLoggingTest, FilterComesFromTheEnvironment) {
  TempDir dir;
  const char* old = std::getenv(kLogFilterVariable);
  std::string saved = old ? old : "";
  setenv(kLogFilterVariable, "tavrin_lib=debug", 1);
  auto guard = init_logging(dir.path());
  if (old) setenv(kLogFilterVariable, saved.c_str(), 1); else unsetenv(kLogFilterVariable);
  ASSERT_TRUE(guard.ok());
  log_debug("tavrin_lib::transcription::local", "debug line");
  flush_logging();
  const std::string text = read_text(dir.path() / files_in(dir.path())[0]);
  EXPECT_NE(text.find("DEBUG tavrin_lib::transcription::local: debug line\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace tavrin
