// Dictations driven by the shortcut: push-to-talk holds, toggle presses and quick repeats.
#include <gtest/gtest.h>

#include "dictation/dictation_fixture.h"
#include "dictation/hotkey_watcher.h"

namespace tavrin {
namespace {

using platform::FakeHotkeySource;

constexpr int32_t kVkF9 = 0x78;

// The shortcut driving the real dictation commands, its tasks on one serial executor.
class HotkeyDictationTest : public testing::DictationTest {
 protected:
  void make_watcher(HotkeyMode mode) {
    serial = app.tasks.make_serial();
    watcher = std::make_unique<HotkeyWatcher>(
        source, mailbox, app.time, hotkey_tasks(app.app, runtime),
        [this](std::function<void()> task) { serial->post(std::move(task)); }, "alt+f9", mode);
    watcher->tick();
    ASSERT_TRUE(std::holds_alternative<Registered>(watcher->registration()));
  }
  AppStatus status() { return runtime->lock()->state.status; }

  FakeHotkeySource source;
  std::shared_ptr<HotkeyMailbox> mailbox = std::make_shared<HotkeyMailbox>();
  std::shared_ptr<Executor> serial;
  std::unique_ptr<HotkeyWatcher> watcher;
};

TEST_F(HotkeyDictationTest, PushToTalkRecordsWhileHeld) {
  make_watcher(HotkeyMode::Ptt);
  source.press(kModAlt, kVkF9);
  watcher->tick();
  app.run_until_idle();
  EXPECT_EQ(status(), AppStatus::Recording);
  source.release(kVkF9);
  watcher->tick();
  app.run_until_idle();
  EXPECT_NE(status(), AppStatus::Recording);
  EXPECT_EQ(app.framework.events_named("recording-stopped").size(), 1u);
}

TEST_F(HotkeyDictationTest, AQuickTapNeverLeavesARecordingRunning) {
  make_watcher(HotkeyMode::Ptt);
  // Press and release read in one tick: the stop runs after the start, never before it.
  source.press(kModAlt, kVkF9);
  source.release(kVkF9);
  watcher->tick();
  app.run_until_idle();
  EXPECT_NE(status(), AppStatus::Recording);
  auto names = event_names();
  auto started = std::find(names.begin(), names.end(), "recording-started");
  auto stopped = std::find(names.begin(), names.end(), "recording-stopped");
  ASSERT_NE(started, names.end());
  ASSERT_NE(stopped, names.end());
  EXPECT_LT(started, stopped);
}

TEST_F(HotkeyDictationTest, ToggleStartsAndStopsOnPresses) {
  make_watcher(HotkeyMode::Toggle);
  for (AppStatus expected : {AppStatus::Recording, AppStatus::Transcribing}) {
    source.press(kModAlt, kVkF9);
    source.release(kVkF9);
    watcher->tick();
    app.run_until_idle();
    if (expected == AppStatus::Recording) {
      EXPECT_EQ(status(), AppStatus::Recording);
    } else {
      EXPECT_NE(status(), AppStatus::Recording);
    }
  }
}

}  // namespace
}  // namespace tavrin
