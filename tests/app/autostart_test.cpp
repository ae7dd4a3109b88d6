// Guards the start-with-the-session entry: written, removed and read back as the setting says.
#include "app/autostart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/test_support.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing::CapturedLog;
using testing::ScopedEnv;
using testing::TempDir;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs desktop-file-validate on the file; returns its output, empty when the file is valid.
std::string validate(const fs::path& file) {
  const std::string command = "desktop-file-validate '" + file.string() + "' 2>&1";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "cannot run desktop-file-validate";
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  int status = pclose(pipe);
  if (status != 0 && output.empty()) output = "desktop-file-validate failed";
  return output;
}

class AutostartTest : public ::testing::Test {
 protected:
  void SetUp() override { log_ = CapturedLog::install(); }
  void TearDown() override { log_->uninstall(); }

  std::vector<std::string> autostart_lines() const {
    std::vector<std::string> out;
    for (const auto& l : log_->lines()) {
      if (l.target == "tavrin_lib::autostart" && l.level == LogLevel::Info) out.push_back(l.message);
    }
    return out;
  }

  TempDir dir_;
  std::shared_ptr<CapturedLog> log_;
};

TEST_F(AutostartTest, EntryPresentExactlyWhenOn) {
  ScopedEnv config("XDG_CONFIG_HOME", dir_.path().c_str());
  const fs::path entry = dir_.path() / "autostart" / "Tavrin.desktop";
  auto exe = current_executable_path();
  ASSERT_TRUE(exe.ok());

  ASSERT_TRUE(set_autostart(true).ok());
  ASSERT_TRUE(fs::exists(entry));
  const std::string first = read_text(entry);
  EXPECT_NE(first.find("\nExec=\"" + exe->string() + "\"\n"), std::string::npos) << first;
  EXPECT_EQ(validate(entry), "");

  ASSERT_TRUE(set_autostart(true).ok());  // the same entry again
  EXPECT_EQ(read_text(entry), first);

  ASSERT_TRUE(set_autostart(false).ok());
  EXPECT_FALSE(fs::exists(entry));
  ASSERT_TRUE(set_autostart(false).ok());  // nothing to remove is fine
  EXPECT_EQ(autostart_lines(), (std::vector<std::string>{"Autostart set to true", "Autostart set to true",
                                                         "Autostart set to false", "Autostart set to false"}));
  // Nothing but the entry is ever left in the folder.
  EXPECT_TRUE(fs::is_empty(dir_.path() / "autostart"));
}

TEST_F(AutostartTest, EarlierEntriesAreReplacedOrRemoved) {
  ScopedEnv config("XDG_CONFIG_HOME", dir_.path().c_str());
  const fs::path entry = dir_.path() / "autostart" / "Tavrin.desktop";
  fs::create_directories(entry.parent_path());
  std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Tavrin\nExec=/old/place/tavrin\n";
  ASSERT_TRUE(set_autostart(true).ok());
  EXPECT_EQ(read_text(entry).find("/old/place"), std::string::npos);

  std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Tavrin\nExec=added-by-hand\n";
  ASSERT_TRUE(set_autostart(false).ok());
  EXPECT_FALSE(fs::exists(entry));
}

TEST_F(AutostartTest, DefaultsToHomeConfigFolder) {
  ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  ScopedEnv home("HOME", dir_.path().c_str());
  auto path = autostart_entry_path();
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(*path, dir_.path() / ".config" / "autostart" / "Tavrin.desktop");
  ScopedEnv relative("XDG_CONFIG_HOME", "relative/config");  // not absolute: ignored
  EXPECT_EQ(*autostart_entry_path(), dir_.path() / ".config" / "autostart" / "Tavrin.desktop");
}

TEST_F(AutostartTest, ExecQuotingOfUnusualPaths) {
  struct Case {
    const char* path;
    const char* exec;
  } cases[] = {
      {"/usr/bin/tavrin", R"("/usr/bin/tavrin")"},
      {"/opt/My Apps/Tavrin/tavrin", R"("/opt/My Apps/Tavrin/tavrin")"},
      {"/opt/a\"b/tavrin", R"("/opt/a\\"b/tavrin")"},
      {"/opt/$HOME`x`/tavrin", R"("/opt/\\$HOME\\`x\\`/tavrin")"},
      {"/opt/back\\slash/tavrin", R"("/opt/back\\\\slash/tavrin")"},
      {"/opt/100%/tavrin", R"("/opt/100%%/tavrin")"},
      {"/opt/it's (new)/tavrin", R"("/opt/it's (new)/tavrin")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(desktop_exec_value(c.path), c.exec) << c.path;
    const fs::path entry = dir_.path() / "autostart" / "Tavrin.desktop";
    ASSERT_TRUE(set_autostart_at(true, entry, c.path).ok());
    EXPECT_EQ(validate(entry), "") << c.path;
  }
  // Bytes that are not UTF-8 become U+FFFD, so the entry stays valid UTF-8.
  EXPECT_EQ(desktop_exec_value("/opt/caf\xE9/tavrin"), "\"/opt/caf\xEF\xBF\xBD/tavrin\"");
}

TEST_F(AutostartTest, FileSystemFailuresAreAutostartFileErrors) {
  // The autostart folder is a file: the entry can neither be written nor exist.
  std::ofstream(dir_.path() / "autostart") << "in the way";
  const fs::path entry = dir_.path() / "autostart" / "Tavrin.desktop";
  Status on = set_autostart_at(true, entry, "/usr/bin/tavrin");
  ASSERT_FALSE(on.ok());
  EXPECT_EQ(on.error().kind(), ErrorKind::Registry);
  EXPECT_EQ(on.error().display().rfind("Autostart file error: ", 0), 0u);
  EXPECT_NE(on.error().display().find("(os error "), std::string::npos) << on.error().display();
  EXPECT_TRUE(autostart_lines().empty());  // nothing logged on failure

  EXPECT_TRUE(set_autostart_at(false, entry, {}).ok());

  // A folder that refuses the removal.
  if (geteuid() != 0) {
    const fs::path locked = dir_.path() / "locked";
    fs::create_directories(locked);
    std::ofstream(locked / "Tavrin.desktop") << "x";
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    Status off = set_autostart_at(false, locked / "Tavrin.desktop", {});
    fs::permissions(locked, fs::perms::owner_all);
    ASSERT_FALSE(off.ok());
    EXPECT_EQ(off.error().kind(), ErrorKind::Registry);
    EXPECT_NE(off.error().text().find("(os error 13)"), std::string::npos) << off.error().text();
  }
}

TEST_F(AutostartTest, UnknownConfigFolderIsAnAutostartFileError) {
  ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  ScopedEnv home("HOME", nullptr);
  Status result = set_autostart(true);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), ErrorKind::Registry);
}

}  // namespace
}  // namespace tavrin
