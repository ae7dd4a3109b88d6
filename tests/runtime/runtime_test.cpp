// Guards the runtime's rules: ordered executors, the manual executor with virtual time,
// shutdown, the lock in the types, and the main thread that never waits for the lock.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "app/tray.h"
#include "base/channel.h"
#include "runtime/manual_runtime.h"
#include "runtime/state.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;

TEST(SerialExecutorTest, KeepsTheOrderOfManyTasksUnderLoad) {
  ThreadPoolRuntime rt(8, 1);
  auto serial = rt.make_serial();
  constexpr int kTasks = 20000;
  std::mutex mutex;  // each task takes a mutex, as a command takes the runtime lock
  std::vector<int> seen;
  seen.reserve(kTasks);
  // Unordered noise on the same pool.
  for (int i = 0; i < 200; ++i) rt.spawn([&] { std::lock_guard lock(mutex); });
  for (int i = 0; i < kTasks; ++i) {
    ASSERT_TRUE(serial->post([&, i] {
      std::lock_guard lock(mutex);
      seen.push_back(i);
    }));
  }
  rt.wait_idle();
  ASSERT_EQ(seen.size(), static_cast<size_t>(kTasks));
  for (int i = 0; i < kTasks; ++i) ASSERT_EQ(seen[i], i);
}

TEST(ManualRuntimeTest, TimersAndTheirFollowUpTasksRunInDueOrder) {
  ManualTime time;
  ManualRuntime rt(time);
  std::vector<std::string> order;
  rt.spawn([&] {
    order.push_back("task");
    time.schedule(100ms, [&] {
      order.push_back("timer 100");
      rt.spawn([&] { order.push_back("after 100"); });
    });
  });
  time.schedule(150ms, [&] { order.push_back("timer 150"); });
  time.schedule(50ms, [&] { rt.make_serial()->post([&] { order.push_back("after 50"); }); });
  EXPECT_TRUE(order.empty());  // nothing runs until the test drives
  time.advance(200ms);
  EXPECT_EQ(order, (std::vector<std::string>{"task", "after 50", "timer 100", "after 100", "timer 150"}));
  EXPECT_EQ(rt.queued(), 0u);
}

TEST(ManualRuntimeTest, BlockingWaitsOnTheTestThreadPassInVirtualTime) {
  ManualTime time;
  const uint64_t start = time.monotonic_ms();
  OneShot<int> never;
  EXPECT_EQ(never.wait_for(time, 2s), std::nullopt);
  Channel<int> empty;
  EXPECT_EQ(empty.recv_for(time, 500ms), std::nullopt);
  sleep_for(time, 250ms);
  EXPECT_EQ(time.monotonic_ms() - start, 2750u);

  // On another thread a wait lasts until the test moves the clock past its deadline.
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    Channel<int> channel;
    EXPECT_EQ(channel.recv_for(time, 1s), std::nullopt);
    done = true;
  });
  while (time.pending() == 0) std::this_thread::yield();
  time.advance(999ms);
  EXPECT_FALSE(done);
  time.advance(1ms);
  waiter.join();
  EXPECT_TRUE(done);

  OneShot<int> answered;
  answered.send(7);
  EXPECT_EQ(answered.wait_for(time, 1s), std::optional<int>(7));
}

TEST(ManualRuntimeTest, ADroppedReplyClosesItsOneShot) {
  ManualTime time;
  auto slot = std::make_shared<OneShot<int>>();
  { OneShotSender<int> dropped(slot); }
  const uint64_t start = time.monotonic_ms();
  EXPECT_EQ(slot->wait_for(time, 2s), std::nullopt);
  EXPECT_TRUE(slot->closed());
  EXPECT_EQ(time.monotonic_ms(), start);  // no wait at all
}

TEST(ShutdownTest, PendingTimersAreCancelledAndLaterWorkIsRefused) {
  auto log = testing::CapturedLog::install();
  ThreadPoolRuntime rt(2, 1);
  std::atomic<bool> fired{false};
  rt.timers().schedule(600s, [&] { fired = true; });  // a maximum-length timer
  AsioTimers own(rt);
  own.schedule(3s, [&] { fired = true; });
  rt.shutdown();  // would hold for ten minutes if it waited for the timers
  EXPECT_FALSE(fired);
  EXPECT_FALSE(rt.spawn([] {}));
  EXPECT_FALSE(rt.make_serial()->post([] {}));
  auto refused = rt.spawn_blocking([] { return 1; });
  EXPECT_THROW(refused.get(), std::future_error);
  rt.wait_idle();  // returns: nothing refused is counted
  EXPECT_TRUE(log->contains("Work refused: the runtime is shutting down"));
  log->uninstall();
}

TEST(ShutdownTest, AnExceptionThatEscapesATaskIsLogged) {
  auto log = testing::CapturedLog::install();
  {
    ThreadPoolRuntime rt(2, 1);
    rt.spawn([] { throw std::runtime_error("lost"); });
    rt.wait_idle();
  }
  ManualTime time;
  ManualRuntime manual(time);
  manual.spawn([] { throw std::runtime_error("also lost"); });
  manual.run_until_idle();
  EXPECT_TRUE(log->contains("A task ended with an uncaught exception: lost"));
  EXPECT_TRUE(log->contains("A task ended with an uncaught exception: also lost"));
  log->uninstall();
}

TEST(LockRulesTest, AGuardIsNotUsableAfterItsUnlock) {
  if (!kChecksEnabled) GTEST_SKIP() << "threading checks are off in this build";
  testing::CaughtChecks checks;
  SharedRuntime shared{AppRuntime{}};
  auto rt = shared.lock();
  rt->recording_generation = 1;
  rt.unlock();
  EXPECT_THROW(rt->recording_generation = 2, std::logic_error);
  rt.relock();
  EXPECT_EQ(rt->recording_generation, 1u);
  EXPECT_EQ(checks.rules(), std::vector<std::string>{"the runtime is used after its lock was released"});
}

TEST(LockRulesTest, EventsRecordWhetherTheLockWasHeld) {
  testing::FakeApp fx;
  auto runtime = fx.make_runtime();
  emit_state_changed(fx.app, AppState{});
  {
    auto rt = runtime->lock();
    rt->state.status = AppStatus::Recording;
    announce_status_change(fx.app, rt);
  }
  auto events = fx.framework.events_named("state-changed");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_FALSE(events[0].under_lock);
  EXPECT_TRUE(events[1].under_lock);
}

TEST(MainThreadTest, PostedWorkWaitsForTheMainLoopInOrder) {
  testing::FakeApp fx;
  std::vector<int> ran;
  fx.framework.post_to_main_thread([&] {
    EXPECT_TRUE(on_main_thread());
    ran.push_back(1);
  });
  fx.framework.post_to_main_thread([&] { ran.push_back(2); });
  EXPECT_TRUE(ran.empty());
  EXPECT_FALSE(on_main_thread());
  EXPECT_EQ(fx.framework.main_thread_queued(), 2u);
  EXPECT_EQ(fx.framework.drain_main_thread(), 2u);
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST(MainThreadTest, AMainThreadWaitForTheLockIsCaught) {
  if (!kChecksEnabled) GTEST_SKIP() << "threading checks are off in this build";
  testing::CaughtChecks checks;
  testing::FakeApp fx;
  auto runtime = fx.make_runtime();
  // A worker that holds the lock waits for the main thread (as the tooltip update does);
  // main-thread work that takes the lock would deadlock against it. The check stops that work,
  // and the waiter gets the broken rule back as an error.
  Status waited;
  fx.tasks.spawn([&] {
    auto rt = runtime->lock();
    waited = fx.framework.run_on_main_thread([&runtime] { (void)runtime->lock(); }, kTooltipWait);
  });
  fx.run_until_idle();
  EXPECT_EQ(checks.rules(), std::vector<std::string>{"the main thread waits for the runtime lock"});
  ASSERT_FALSE(waited.ok());
  EXPECT_EQ(waited.error().display(), "main-thread work failed: the main thread waits for the runtime lock");

  // Under the lock, a wait for the main thread has a bound.
  fx.tasks.spawn([&] {
    auto rt = runtime->lock();
    EXPECT_THROW((void)fx.framework.run_on_main_thread([] {}), std::logic_error);
  });
  fx.run_until_idle();
  EXPECT_EQ(checks.rules().back(), "a wait for the main thread without a bound holds the runtime lock");
}

// One contract for main-thread work, the same as the GTK framework's (tests/platform/linux): an
// exception ends that piece of work only, is logged, and reaches a waiting caller as an error.
TEST(MainThreadTest, AThrowingPieceOfWorkIsLoggedAndReachesItsWaiter) {
  testing::FakeApp fx;
  auto log = testing::CapturedLog::install();
  std::vector<int> ran;
  fx.framework.post_to_main_thread([] { throw std::runtime_error("posted boom"); });
  fx.framework.post_to_main_thread([&] { ran.push_back(2); });
  EXPECT_EQ(fx.framework.drain_main_thread(), 2u);
  EXPECT_EQ(ran, std::vector<int>{2});
  EXPECT_TRUE(log->contains("Main-thread work failed: posted boom"));

  Status waited = fx.framework.run_on_main_thread([] { throw std::runtime_error("waited boom"); });
  ASSERT_FALSE(waited.ok());
  EXPECT_EQ(waited.error().display(), "main-thread work failed: waited boom");
  EXPECT_TRUE(fx.framework.run_on_main_thread([&] { ran.push_back(3); }).ok());
  EXPECT_EQ(ran, (std::vector<int>{2, 3}));

  fx.framework.end_main_loop();
  Status ended = fx.framework.run_on_main_thread([&] { ran.push_back(4); }, 1s);
  ASSERT_FALSE(ended.ok());
  EXPECT_EQ(ended.error().display(), "the main loop has ended");
  EXPECT_EQ(fx.framework.main_thread_queued(), 0u);
  log->uninstall();
}

// A wait that gives up returns while its work is still queued; the work runs later and touches
// only what it owns (run under AddressSanitizer, a reference to the waiter's stack would show).
TEST(MainThreadTest, AWaitThatTimesOutLeavesTheLateWorkSafe) {
  testing::FakeApp fx(testing::FakeApp::Threads::Pool);
  fx.framework.hold_main_thread(true);
  auto seen = std::make_shared<std::vector<std::string>>();
  std::optional<Status> waited;
  std::mutex mutex;
  fx.tasks.spawn([&] {
    std::string text = "from the worker's stack";
    Status s = fx.framework.run_on_main_thread([seen, text] { seen->push_back(text); }, 1s);
    std::lock_guard lock(mutex);
    waited = std::move(s);
  });
  while (fx.time.pending() == 0) std::this_thread::yield();  // the wait's own timer
  fx.time.advance(1s);
  fx.run_until_idle();
  {
    std::lock_guard lock(mutex);
    ASSERT_TRUE(waited.has_value());
    ASSERT_FALSE(waited->ok());
    EXPECT_EQ(waited->error().display(), "the main loop did not answer within 1000 ms");
  }
  EXPECT_EQ(fx.framework.main_thread_waiters(), 0);
  EXPECT_TRUE(seen->empty());
  EXPECT_EQ(fx.framework.drain_main_thread(), 1u);
  EXPECT_EQ(*seen, std::vector<std::string>{"from the worker's stack"});
}

TEST(MainThreadTest, TheTooltipWaitsForTheMainThreadWithTheLockHeld) {
  testing::FakeApp fx(testing::FakeApp::Threads::Pool);
  auto runtime = fx.make_runtime();
  ASSERT_TRUE(build_tray(fx.app, {}).ok());
  fx.app.update_tray_tooltip = [&fx](SharedRuntime::Guard& rt) { update_tray_tooltip(fx.app, rt->state); };
  fx.framework.hold_main_thread(true);
  auto change = [&](AppStatus status) {
    fx.tasks.spawn([&, status] {
      auto rt = runtime->lock();
      rt->state.status = status;
      announce_status_change(fx.app, rt);
    });
    while (fx.framework.main_thread_waiters() == 0) std::this_thread::yield();
  };
  // Applied once the main loop runs it, and only then does the change go on.
  change(AppStatus::Transcribing);
  EXPECT_EQ(fx.framework.tray_tooltip(), "Tavrin - Idle");
  EXPECT_FALSE(runtime->try_lock());
  EXPECT_EQ(fx.framework.drain_main_thread(), 1u);
  fx.run_until_idle();
  EXPECT_EQ(fx.framework.tray_tooltip(), "Tavrin - Transcribing");
  EXPECT_EQ(fx.framework.main_thread_waiters(), 0);

  // A main loop that does not answer holds the lock for kTooltipWait at most; the change
  // still lands when the loop runs again.
  change(AppStatus::Idle);
  while (fx.time.pending() == 0) std::this_thread::yield();  // the wait's own timer
  fx.time.advance(kTooltipWait);
  fx.run_until_idle();
  EXPECT_TRUE(runtime->try_lock());
  EXPECT_EQ(fx.framework.tray_tooltip(), "Tavrin - Transcribing");
  EXPECT_EQ(fx.framework.drain_main_thread(), 1u);
  EXPECT_EQ(fx.framework.tray_tooltip(), "Tavrin - Ready");
}

TEST(MainThreadTest, TheMainThreadDoesNotBlockOnATask) {
  if (!kChecksEnabled) GTEST_SKIP() << "threading checks are off in this build";
  testing::CaughtChecks checks;
  ThreadPoolRuntime rt(2, 1);
  MainThreadScope main;
  EXPECT_THROW(rt.block_on([] { return 1; }), std::logic_error);
}

}  // namespace
}  // namespace tavrin
