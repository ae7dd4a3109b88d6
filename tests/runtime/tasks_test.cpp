// Guards the thread-pool runtime, blocking work, the test time and the real timers.
#include <gtest/gtest.h>

#include <atomic>

#include "runtime/tasks.h"

namespace tavrin {
namespace {

TEST(TaskRuntimeTest, BlockingWorkAndBlockOn) {
  ThreadPoolRuntime rt(4, 2);
  auto f = rt.spawn_blocking([] { return 42; });
  EXPECT_EQ(f.get(), 42);
  EXPECT_EQ(rt.block_on([] { return std::string("done"); }), "done");
  auto failing = rt.spawn_blocking([]() -> int { throw std::runtime_error("x"); });
  EXPECT_THROW(failing.get(), std::runtime_error);
}

TEST(TaskRuntimeTest, WorkersSurviveTasksThatHoldTheirThread) {
  // Waits that hold a worker (the shortcut handshake, insertion sleeps) must not starve others.
  ThreadPoolRuntime rt(ThreadPoolRuntime::default_worker_threads(), 2);
  std::atomic<bool> release{false};
  std::atomic<int> ran{0};
  for (int i = 0; i < 8; ++i)
    rt.spawn([&] {
      while (!release) std::this_thread::yield();
    });
  rt.spawn([&] { ++ran; });
  while (ran.load() == 0) std::this_thread::yield();
  release = true;
  rt.wait_idle();
  EXPECT_EQ(ran.load(), 1);
}

TEST(ManualTimeTest, TimersFireInOrderAsTimePasses) {
  ManualTime t(1000);
  std::vector<int> fired;
  t.schedule(std::chrono::milliseconds(5000), [&] { fired.push_back(5); });
  t.schedule(std::chrono::milliseconds(1000), [&] { fired.push_back(1); });
  auto cancelled = t.schedule(std::chrono::milliseconds(2000), [&] { fired.push_back(2); });
  EXPECT_TRUE(t.cancel(cancelled));
  t.advance(std::chrono::milliseconds(4999));
  EXPECT_EQ(fired, std::vector<int>{1});
  EXPECT_EQ(t.now_ms(), 5999u);
  t.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(fired, (std::vector<int>{1, 5}));
  EXPECT_EQ(t.pending(), 0u);
}

TEST(AsioTimersTest, FiresOnceAndCancels) {
  ThreadPoolRuntime rt(2, 1);
  AsioTimers timers(rt);
  std::promise<void> fired;
  timers.schedule(std::chrono::milliseconds(1), [&] { fired.set_value(); });
  std::atomic<bool> cancelled_ran{false};
  auto id = timers.schedule(std::chrono::hours(1), [&] { cancelled_ran = true; });
  EXPECT_TRUE(timers.cancel(id));
  EXPECT_FALSE(timers.cancel(id));
  EXPECT_EQ(fired.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(cancelled_ran);
}

}  // namespace
}  // namespace tavrin
