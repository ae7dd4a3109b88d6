// Guards the store's commands while another program holds the database file: those that need
// no database answer at once, and the database lock is never taken under the runtime lock.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/shell_commands.h"
#include "base/thread_checks.h"
#include "storage/database.h"
#include "storage/storage_fixture.h"
#include "support/test_support.h"
#include "usecases/storage_commands.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeApp;
using testing::TempHome;

// --- another program holds the file ------------------------------------------------------------

TEST(LockedDatabaseTest, CommandsWithoutTheDatabaseAnswerWhileItWaitsForTheFile) {
  TempHome home;
  const fs::path path = home.data_dir() / "tavrin.db";
  FakeApp fx(FakeApp::Threads::Pool);
  register_state_commands(fx.dispatcher);
  register_storage_commands(fx.dispatcher);
  AppRuntime rt;
  rt.db = open_database(path).value();
  fx.make_runtime(std::move(rt));

  testing::FileHolder other(path);
  ASSERT_TRUE(other.take());

  // Waits for the file (busy timeout) with the database lock held, not the runtime lock.
  auto blocked = fx.call_async("get_recent_transcripts");
  std::this_thread::sleep_for(200ms);  // let it reach the busy wait
  for (const char* command : {"get_app_state", "get_settings", "get_transforms"}) {
    const auto started = std::chrono::steady_clock::now();
    testing::Answer answer = fx.call(command);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(answer.resolved) << command;
    EXPECT_LT(took, 100ms) << command << " took "
                           << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  }
  testing::Answer answer = fx.wait(blocked);
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.error(), "Database error: database is locked");

  other.release();
  EXPECT_TRUE(fx.call("get_recent_transcripts").resolved);
}

TEST(LockedDatabaseTest, DatabaseLockTakenUnderTheRuntimeLockIsABrokenRule) {
  if (!kChecksEnabled) GTEST_SKIP() << "threading checks are off in this build";
  testing::CaughtChecks checks;
  FakeApp fx;
  AppRuntime initial;
  initial.db = testing::memory_db();
  auto runtime = fx.make_runtime(std::move(initial));
  auto rt = runtime->lock();
  EXPECT_ANY_THROW((void)rt->db->lock());
  EXPECT_EQ(checks.rules(), std::vector<std::string>{"the database is used with the runtime lock held"});
}

}  // namespace
}  // namespace tavrin
