// Starting programs without a shell: the system's text on failure.
#include "platform/linux/linux_process.h"

#include <gtest/gtest.h>

namespace tavrin::platform {
namespace {

TEST(LinuxProcessTest, SpawnReportsTheSystemText) {
  auto s = spawn_detached({"/nonexistent/tavrin-no-such-program"});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().display(), "No such file or directory (os error 2)");
  EXPECT_FALSE(spawn_detached({}).ok());
  EXPECT_TRUE(spawn_detached({"true"}).ok());
}

}  // namespace
}  // namespace tavrin::platform
