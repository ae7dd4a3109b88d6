// quit_app, open_logs_dir and save_text_file; the single-instance lock.
#include "app/shell_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "app/single_instance.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

struct ShellFixture {
  testing::FakeApp fx;
  fs::path dir = fs::temp_directory_path() / fmt::format("tavrin-shell-{}-{}", getpid(), counter()++);
  ShellFixture() {
    fs::create_directories(dir);
    register_shell_commands(fx.dispatcher, [this] { return dir / "data" / "logs"; });
  }
  ~ShellFixture() { fs::remove_all(dir); }
  static int& counter() {
    static int n = 0;
    return n;
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST(ShellCommandsTest, SuggestedNames) {
  EXPECT_EQ(suggested_save_name("notes.txt"), "notes.txt");
  EXPECT_EQ(suggested_save_name("/home/u/audio/interview.txt"), "interview.txt");
  EXPECT_EQ(suggested_save_name(""), "transcription.txt");
  EXPECT_EQ(suggested_save_name("   "), "transcription.txt");
  EXPECT_EQ(suggested_save_name("/home/u/"), "transcription.txt");
  EXPECT_EQ(suggested_save_name(" a b .txt"), " a b .txt");
}

TEST(ShellCommandsTest, SaveWritesExactlyAndReplaces) {
  ShellFixture f;
  auto target = f.dir / "out.txt";
  f.fx.framework.set_save_dialog_answer(target);
  std::string text = "ligne 1\r\nligne 2\n\xC3\xA9t\xC3\xA9";
  auto a = f.fx.call("save_text_file", {{"defaultFilename", "/x/y/rec.txt"}, {"text", text}});
  EXPECT_TRUE(a.resolved);
  EXPECT_EQ(a.json, "null");
  EXPECT_EQ(ShellFixture::read(target), text);
  EXPECT_EQ(f.fx.framework.calls().back(), "save_file_dialog(rec.txt)");
  EXPECT_TRUE(f.fx.call("save_text_file", {{"defaultFilename", ""}, {"text", ""}}).resolved);
  EXPECT_EQ(ShellFixture::read(target), "");
  EXPECT_EQ(f.fx.framework.calls().back(), "save_file_dialog(transcription.txt)");
}

TEST(ShellCommandsTest, SaveRejections) {
  ShellFixture f;
  f.fx.framework.set_save_dialog_answer(std::nullopt);
  EXPECT_EQ(f.fx.call("save_text_file", {{"defaultFilename", "a.txt"}, {"text", "x"}}).error(), "save_cancelled");
  f.fx.framework.set_save_dialog_answer(fs::path());
  EXPECT_EQ(f.fx.call("save_text_file", {{"defaultFilename", "a.txt"}, {"text", "x"}}).error(), "invalid_save_path");
  f.fx.framework.set_save_dialog_answer(f.dir);
  EXPECT_EQ(f.fx.call("save_text_file", {{"defaultFilename", "a.txt"}, {"text", "x"}}).error(), "invalid_save_path");
  f.fx.framework.set_save_dialog_answer(f.dir / "missing" / "a.txt");
  EXPECT_EQ(f.fx.call("save_text_file", {{"defaultFilename", "a.txt"}, {"text", "x"}}).error(),
            "No such file or directory (os error 2)");

  auto calls_before = f.fx.framework.calls().size();
  auto missing = f.fx.call("save_text_file", {{"defaultFilename", nullptr}, {"text", "x"}});
  EXPECT_NE(missing.error().find("defaultFilename"), std::string::npos);
  EXPECT_FALSE(f.fx.call("save_text_file", {{"text", "x"}}).resolved);
  EXPECT_EQ(f.fx.framework.calls().size(), calls_before);  // no dialog opened
}

TEST(ShellCommandsTest, OpenLogsDirRecreatesTheFolder) {
  ShellFixture f;
  auto a = f.fx.call("open_logs_dir");
  EXPECT_TRUE(a.resolved);
  EXPECT_TRUE(fs::is_directory(f.dir / "data" / "logs"));
  EXPECT_EQ(f.fx.framework.calls().back(), fmt::format("open_path({})", (f.dir / "data" / "logs").string()));
  f.fx.framework.set_open_path_error(AppError::other("No such file or directory (os error 2)"));
  EXPECT_EQ(f.fx.call("open_logs_dir").error(), "No such file or directory (os error 2)");
}

TEST(ShellCommandsTest, QuitAsksTheFrameworkToExitWithZero) {
  ShellFixture f;
  EXPECT_TRUE(f.fx.call("quit_app").resolved);
  EXPECT_EQ(f.fx.framework.exit_code(), 0);
}

TEST(SingleInstanceTest, SecondLockIsRefusedUntilTheFirstProcessEnds) {
  ShellFixture f;
  auto path = f.dir / "tavrin.lock";
  // The first instance is another process: the lock belongs to it until it exits.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    auto held = acquire_instance_lock(path);
    char c = held.state == InstanceLock::State::Acquired ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
  EXPECT_EQ(acquire_instance_lock(path).state, InstanceLock::State::HeldElsewhere);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  auto mine = acquire_instance_lock(path);
  EXPECT_EQ(mine.state, InstanceLock::State::Acquired);
  close(mine.fd);

  auto failed = acquire_instance_lock(f.dir / "no-such-folder" / "tavrin.lock");
  EXPECT_EQ(failed.state, InstanceLock::State::Failed);
  EXPECT_EQ(failed.error, "No such file or directory (os error 2)");
  close(ready[0]);
  close(ready[1]);
}

TEST(SingleInstanceTest, LockPathFollowsTheRuntimeFolder) {
  {
    testing::ScopedEnv env("XDG_RUNTIME_DIR", "/run/user/1234");
    EXPECT_EQ(instance_lock_path(), "/run/user/1234/tavrin.lock");
  }
  testing::ScopedEnv env("XDG_RUNTIME_DIR", nullptr);
  EXPECT_EQ(instance_lock_path().filename(), fmt::format("tavrin-{}.lock", getuid()));
}

}  // namespace
}  // namespace tavrin
