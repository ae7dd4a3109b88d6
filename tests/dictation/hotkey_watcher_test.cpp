// Guards the shortcut watcher on the fake source with test time: events, modes, retries, requests.
#include "dictation/hotkey_watcher.h"

#include <gtest/gtest.h>

#include "platform/fakes/fake_hotkey_source.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using platform::FakeHotkeySource;
using platform::HotkeyEvent;
using platform::HotkeyState;
using testing::CapturedLog;

constexpr uint32_t kCtrlShift = kModControl | kModShift;
constexpr int32_t kSpace = 0x20;
constexpr int32_t kF9 = 0x78;

// A watcher on the fake system, with test time; its tasks are recorded by name in the order
// they were handed to the executor.
struct WatcherFixture {
  explicit WatcherFixture(std::string hotkey = "cmdorctrl+shift+space", HotkeyMode mode = HotkeyMode::Ptt,
                          std::function<void(FakeHotkeySource&)> arrange = {}) {
    if (arrange) arrange(source);
    watcher = std::make_unique<HotkeyWatcher>(
        source, requests, time,
        HotkeyTasks{[this] { ran.push_back("toggle"); }, [this] { ran.push_back("start"); },
                    [this] { ran.push_back("stop"); }},
        [this](std::function<void()> task) { task(); }, std::move(hotkey), mode);
  }

  void ticks(int n) {
    for (int i = 0; i < n; ++i) {
      watcher->tick();
      time.advance(kHotkeyTick);
    }
  }

  // Sends a request, runs one tick and returns the answer.
  Status request(const std::string& hotkey, HotkeyMode mode) {
    auto reply = std::make_shared<OneShot<Status>>();
    requests->send(HotkeyRequest{hotkey, mode, OneShotSender<Status>(reply)});
    ticks(1);
    auto answer = reply->try_take();
    EXPECT_TRUE(answer.has_value());
    return answer ? std::move(*answer) : Status(AppError::other("no answer"));
  }

  std::vector<std::string> take_ran() { return std::exchange(ran, {}); }

  std::shared_ptr<CapturedLog> log = CapturedLog::install();
  FakeHotkeySource source;
  ManualTime time;
  std::shared_ptr<HotkeyMailbox> requests = std::make_shared<HotkeyMailbox>();
  std::vector<std::string> ran;
  std::unique_ptr<HotkeyWatcher> watcher;

  ~WatcherFixture() { log->uninstall(); }
};

std::vector<std::string> messages(const CapturedLog& log, LogLevel level) {
  std::vector<std::string> out;
  for (const auto& line : log.lines()) {
    if (line.level == level) {
      EXPECT_EQ(line.target, "tavrin_lib");
      out.push_back(line.message);
    }
  }
  return out;
}

TEST(HotkeyWatcher, RetriesWithGrowingDelaysUntilTheShortcutIsFree) {
  EXPECT_EQ(hotkey_retry_delay(0), 1s);
  EXPECT_EQ(hotkey_retry_delay(3), 10s);
  EXPECT_EQ(hotkey_retry_delay(40), 30s);

  WatcherFixture fx("cmdorctrl+shift+space", HotkeyMode::Ptt,
                    [](FakeHotkeySource& s) { s.hold_elsewhere(kCtrlShift, kSpace); });
  const std::string held = "Hotkey error: HotKey already registerd: " + describe_hotkey(*parse_hotkey("control+shift+space"));
  // Attempts come at 0, 1, 3, 8, 18, 48 and 78 s; between them only dispatch and requests run.
  std::vector<uint64_t> attempts;
  const uint64_t start = fx.time.now_ms();
  size_t seen = 0;
  while (fx.time.now_ms() - start < 80'000) {
    fx.ticks(1);
    auto warns = messages(*fx.log, LogLevel::Warn);
    if (warns.size() > seen) {
      attempts.push_back(fx.time.now_ms() - kHotkeyTick.count() - start);
      seen = warns.size();
    }
  }
  EXPECT_EQ(attempts, (std::vector<uint64_t>{0, 1000, 3000, 8000, 18000, 48000, 78000}));
  auto warns = messages(*fx.log, LogLevel::Warn);
  ASSERT_EQ(warns.size(), 7u);
  const char* delays[] = {"1", "2", "5", "10", "30", "30", "30"};
  for (size_t i = 0; i < warns.size(); ++i) {
    EXPECT_EQ(warns[i], "Hotkey watcher failed to start: " + held + "; retrying in " + delays[i] + "s");
  }
  EXPECT_EQ(fx.watcher->failures(), 7u);
  EXPECT_TRUE(fx.source.live_windows().empty());

  // Freed: the next attempt (at 108 s) registers, and presses work.
  fx.source.hold_elsewhere(kCtrlShift, kSpace, false);
  while (!std::holds_alternative<Registered>(fx.watcher->registration())) fx.ticks(1);
  EXPECT_EQ(fx.time.now_ms() - start, 108'000u + kHotkeyTick.count());
  EXPECT_EQ(fx.watcher->failures(), 0u);
  EXPECT_EQ(messages(*fx.log, LogLevel::Info).back(), "Hotkey watcher ready: cmdorctrl+shift+space (mode: Ptt)");
  ASSERT_TRUE(fx.source.press(kCtrlShift, kSpace));
  fx.ticks(1);
  EXPECT_EQ(fx.take_ran(), std::vector<std::string>{"start"});
}

TEST(HotkeyWatcher, RegisteredShortcutInBothModes) {
  WatcherFixture fx("Alt+F9", HotkeyMode::Ptt);
  fx.ticks(1);
  ASSERT_TRUE(std::holds_alternative<Registered>(fx.watcher->registration()));

  // One start per press, the stop on the release of the main key.
  ASSERT_TRUE(fx.source.press(kModAlt, kF9));
  fx.ticks(10);
  EXPECT_EQ(fx.take_ran(), std::vector<std::string>{"start"});
  fx.source.release(kF9);
  fx.ticks(1);
  EXPECT_EQ(fx.take_ran(), std::vector<std::string>{"stop"});

  // A quick tap: press and release read in one tick keep their order.
  fx.source.press(kModAlt, kF9);
  fx.source.release(kF9);
  fx.ticks(1);
  EXPECT_EQ(fx.take_ran(), (std::vector<std::string>{"start", "stop"}));

  // Events of other ids are thrown away.
  fx.source.queue_event({12345, HotkeyState::Pressed});
  fx.source.queue_event({12345, HotkeyState::Released});
  fx.ticks(1);
  EXPECT_TRUE(fx.take_ran().empty());

  // Toggle: each press toggles, releases do nothing.
  ASSERT_TRUE(fx.request("alt+f9", HotkeyMode::Toggle).ok());
  for (int i = 0; i < 2; ++i) {
    fx.source.press(kModAlt, kF9);
    fx.ticks(1);
    fx.source.release(kF9);
    fx.ticks(1);
  }
  EXPECT_EQ(fx.take_ran(), (std::vector<std::string>{"toggle", "toggle"}));
  auto infos = messages(*fx.log, LogLevel::Info);
  EXPECT_NE(std::find(infos.begin(), infos.end(), "Hotkey pressed - toggling recording"), infos.end());
  EXPECT_NE(std::find(infos.begin(), infos.end(), "Hotkey released - stopping recording (PTT)"), infos.end());
  EXPECT_NE(std::find(infos.begin(), infos.end(), "Hotkey pressed - starting recording (PTT)"), infos.end());
}

TEST(HotkeyWatcher, ModifierOnlyPushToTalk) {
  WatcherFixture fx("control+super", HotkeyMode::Ptt);
  auto both = [&](bool down) {
    fx.source.set_key(kVkControl, down);
    fx.source.set_key(kVkRightWin, down);  // either Windows key counts
  };
  fx.ticks(1);
  ASSERT_TRUE(std::holds_alternative<ModifierOnly>(fx.watcher->registration()));

  // Both down starts once; letting go of both stops on the 5th tick with none down.
  both(true);
  fx.ticks(3);
  EXPECT_EQ(fx.take_ran(), std::vector<std::string>{"start"});
  both(false);
  fx.ticks(4);
  EXPECT_TRUE(fx.take_ran().empty());
  fx.ticks(1);
  EXPECT_EQ(fx.take_ran(), std::vector<std::string>{"stop"});

  // Letting go of super alone stops only on the 50th tick; super again before that is no new press.
  both(true);
  fx.ticks(1);
  EXPECT_EQ(fx.take_ran(), std::vector<std::string>{"start"});
  fx.source.set_key(kVkRightWin, false);
  fx.ticks(30);
  fx.source.set_key(kVkLeftWin, true);
  fx.ticks(1);  // all down again: counters start over, still held
  fx.source.set_key(kVkLeftWin, false);
  fx.ticks(49);
  EXPECT_TRUE(fx.take_ran().empty());
  fx.ticks(1);
  EXPECT_EQ(fx.take_ran(), std::vector<std::string>{"stop"});

  // A partial hold turning into a full release restarts the count at the 5-tick rule.
  both(true);
  fx.ticks(1);
  fx.source.set_key(kVkRightWin, false);
  fx.ticks(40);
  fx.source.set_key(kVkControl, false);
  fx.ticks(4);
  EXPECT_EQ(fx.take_ran(), std::vector<std::string>{"start"});
  fx.ticks(1);
  EXPECT_EQ(fx.take_ran(), std::vector<std::string>{"stop"});
}

TEST(HotkeyWatcher, ModifierOnlyToggle) {
  WatcherFixture fx("ctrl+alt", HotkeyMode::Toggle);
  for (int i = 0; i < 3; ++i) {
    fx.source.set_key(kVkControl, true);
    fx.source.set_key(kVkMenu, true);
    fx.ticks(20);
    fx.source.set_key(kVkControl, false);
    fx.source.set_key(kVkMenu, false);
    fx.ticks(5);
  }
  EXPECT_EQ(fx.take_ran(), (std::vector<std::string>{"toggle", "toggle", "toggle"}));
}

TEST(HotkeyWatcher, SleepsUntilSomethingIsDue) {
  WatcherFixture fx("cmdorctrl+shift+space", HotkeyMode::Ptt,
                    [](FakeHotkeySource& s) { s.hold_elsewhere(kCtrlShift, kSpace); });
  // Nothing registered: until the next attempt.
  fx.watcher->tick();
  EXPECT_EQ(fx.watcher->next_wait(), 1000ms);
  fx.time.advance(300ms);
  EXPECT_EQ(fx.watcher->next_wait(), 700ms);

  // Registered and not held: without limit, until the system sends something.
  fx.source.hold_elsewhere(kCtrlShift, kSpace, false);
  fx.time.advance(700ms);
  fx.watcher->tick();
  ASSERT_TRUE(std::holds_alternative<Registered>(fx.watcher->registration()));
  EXPECT_EQ(fx.watcher->next_wait(), std::nullopt);

  // Held: the release may have to be read from the key states, so every tick until it is up.
  ASSERT_TRUE(fx.source.press(kCtrlShift, kSpace));
  fx.watcher->tick();
  EXPECT_EQ(fx.watcher->next_wait(), kHotkeyTick);
  fx.source.release(kSpace);
  fx.watcher->tick();
  EXPECT_EQ(fx.take_ran(), (std::vector<std::string>{"start", "stop"}));
  EXPECT_EQ(fx.watcher->next_wait(), std::nullopt);

  // Bare modifiers: read every 20 ms; rounds in between (a request, a stray event) read
  // nothing, so the release still takes five 20 ms ticks.
  ASSERT_TRUE(fx.request("control+super", HotkeyMode::Ptt).ok());
  EXPECT_EQ(fx.watcher->next_wait(), 0ms);
  fx.source.set_key(kVkControl, true);
  fx.source.set_key(kVkLeftWin, true);
  fx.watcher->tick();
  EXPECT_EQ(fx.take_ran(), std::vector<std::string>{"start"});
  EXPECT_EQ(fx.watcher->next_wait(), kHotkeyTick);
  fx.time.advance(5ms);
  EXPECT_EQ(fx.watcher->next_wait(), 15ms);
  fx.source.set_key(kVkControl, false);
  fx.source.set_key(kVkLeftWin, false);
  for (int i = 0; i < 10; ++i) fx.watcher->tick();
  EXPECT_TRUE(fx.take_ran().empty());
  fx.time.advance(15ms);
  fx.ticks(4);
  EXPECT_TRUE(fx.take_ran().empty());
  fx.ticks(1);
  EXPECT_EQ(fx.take_ran(), std::vector<std::string>{"stop"});
}

TEST(HotkeyWatcher, RequestsWhileNothingIsRegistered) {
  WatcherFixture fx("cmdorctrl+shift+space", HotkeyMode::Ptt,
                    [](FakeHotkeySource& s) { s.hold_elsewhere(kCtrlShift, kSpace); });
  fx.ticks(1);  // fails; next attempt in 1 s
  fx.source.hold_elsewhere(kModAlt, kF9);

  // Tried at once; refused, and the retries go on with the old text and mode.
  Status refused = fx.request("alt+f9", HotkeyMode::Toggle);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "HotKey already registerd: " + describe_hotkey(*parse_hotkey("alt+f9")));
  EXPECT_EQ(fx.watcher->current_hotkey(), "cmdorctrl+shift+space");
  EXPECT_EQ(fx.watcher->current_mode(), HotkeyMode::Ptt);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(fx.watcher->registration()));
  EXPECT_TRUE(fx.source.live_windows().empty());
  fx.ticks(60);
  EXPECT_EQ(messages(*fx.log, LogLevel::Warn).size(), 2u);

  // Accepted at once.
  ASSERT_TRUE(fx.request("control+alt", HotkeyMode::Toggle).ok());
  EXPECT_TRUE(std::holds_alternative<ModifierOnly>(fx.watcher->registration()));
  EXPECT_EQ(fx.watcher->current_hotkey(), "control+alt");
  EXPECT_EQ(fx.watcher->current_mode(), HotkeyMode::Toggle);
  EXPECT_EQ(messages(*fx.log, LogLevel::Info).back(), "Hotkey ready: control+alt (mode: Toggle)");
}

TEST(HotkeyWatcher, RequestTable) {
  const ParsedHotkey alt_f9 = *parse_hotkey("alt+f9");
  const ParsedHotkey ctrl_shift_space = *parse_hotkey("control+shift+space");
  WatcherFixture fx;
  fx.ticks(1);
  const auto first = std::get<Registered>(fx.watcher->registration());
  fx.source.clear_calls();

  // The same combination written otherwise: success without registering anew.
  ASSERT_TRUE(fx.request("control+shift+space", HotkeyMode::Ptt).ok());
  EXPECT_TRUE(fx.source.calls().empty());
  EXPECT_EQ(fx.watcher->current_hotkey(), "control+shift+space");
  // Only the mode: the registration stays untouched, presses follow the new mode.
  ASSERT_TRUE(fx.request("control+shift+space", HotkeyMode::Toggle).ok());
  EXPECT_TRUE(fx.source.calls().empty());
  EXPECT_EQ(messages(*fx.log, LogLevel::Info).back(), "Hotkey ready: control+shift+space (mode: Toggle)");
  fx.source.press(kCtrlShift, kSpace);
  fx.ticks(1);
  EXPECT_EQ(fx.take_ran(), std::vector<std::string>{"toggle"});

  // Another combination: moved on the same window.
  ASSERT_TRUE(fx.request("alt+f9", HotkeyMode::Ptt).ok());
  EXPECT_EQ(fx.source.calls(), (std::vector<std::string>{
                                   "unregister:1:" + std::to_string(ctrl_shift_space.id),
                                   "register:1:" + std::to_string(alt_f9.id),
                               }));
  EXPECT_EQ(fx.watcher->registration(), HotkeyRegistration(Registered{first.window, alt_f9}));
  fx.source.clear_calls();

  // A combination another program holds: refused; the old one is back and still works.
  fx.source.hold_elsewhere(kModShift, 0x41);
  Status refused = fx.request("shift+a", HotkeyMode::Toggle);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().display(), "Hotkey error: HotKey already registerd: " + describe_hotkey(*parse_hotkey("shift+a")));
  EXPECT_EQ(fx.watcher->registration(), HotkeyRegistration(Registered{first.window, alt_f9}));
  EXPECT_EQ(fx.watcher->current_hotkey(), "alt+f9");
  EXPECT_EQ(fx.watcher->current_mode(), HotkeyMode::Ptt);
  EXPECT_TRUE(fx.source.registrations().contains({first.window, alt_f9.id}));
  fx.source.press(kModAlt, kF9);
  fx.ticks(1);
  EXPECT_EQ(fx.take_ran(), std::vector<std::string>{"start"});

  // Refused texts: a lone modifier, an unknown key; nothing changes.
  Status lone = fx.request("shift", HotkeyMode::Ptt);
  ASSERT_FALSE(lone.ok());
  EXPECT_EQ(lone.error().text(), "Windows modifier-only shortcuts must include at least two modifiers");
  Status unknown = fx.request("alt+numpadenter", HotkeyMode::Ptt);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().text(), "Unable to register hotkey (unknown VKCode for this key: numpadenter).");
  EXPECT_EQ(fx.watcher->registration(), HotkeyRegistration(Registered{first.window, alt_f9}));
  fx.source.clear_calls();

  // To bare modifiers: unregistered, window destroyed; they start not held.
  ASSERT_TRUE(fx.request("control+super", HotkeyMode::Ptt).ok());
  EXPECT_EQ(fx.source.calls(), (std::vector<std::string>{"unregister:1:" + std::to_string(alt_f9.id), "destroy:1"}));
  EXPECT_TRUE(fx.source.live_windows().empty());
  fx.source.set_key(kVkControl, true);
  fx.source.set_key(kVkLeftWin, true);
  fx.ticks(1);
  EXPECT_EQ(fx.take_ran(), std::vector<std::string>{"start"});
  // Only the mode, with the keys still held: new groups, not held, so a new press on the next tick.
  ASSERT_TRUE(fx.request("control+super", HotkeyMode::Toggle).ok());
  EXPECT_EQ(fx.take_ran(), std::vector<std::string>{"toggle"});
  fx.source.set_key(kVkControl, false);
  fx.source.set_key(kVkLeftWin, false);
  fx.source.clear_calls();

  // Back to a combination: a new window.
  ASSERT_TRUE(fx.request("alt+f9", HotkeyMode::Ptt).ok());
  EXPECT_EQ(fx.source.calls(), (std::vector<std::string>{"create:2", "register:2:" + std::to_string(alt_f9.id)}));
  fx.source.clear_calls();

  // Bare modifiers to a held combination: the window made for it is destroyed again.
  ASSERT_TRUE(fx.request("control+alt", HotkeyMode::Ptt).ok());
  fx.source.clear_calls();
  fx.source.hold_elsewhere(kModAlt, kF9);
  ASSERT_FALSE(fx.request("alt+f9", HotkeyMode::Ptt).ok());
  EXPECT_EQ(fx.source.calls(),
            (std::vector<std::string>{"create:3", "register:3:" + std::to_string(alt_f9.id), "destroy:3"}));
  EXPECT_TRUE(std::holds_alternative<ModifierOnly>(fx.watcher->registration()));
  EXPECT_EQ(fx.watcher->current_hotkey(), "control+alt");
}

TEST(HotkeyWatcher, UnregisterFailureRefusesTheChange) {
  WatcherFixture fx;
  fx.ticks(1);
  const auto before = fx.watcher->registration();
  fx.source.fail_unregister("Hot key is not registered. (os error 1419)");
  for (const char* target : {"alt+f9", "control+super"}) {
    Status refused = fx.request(target, HotkeyMode::Ptt);
    ASSERT_FALSE(refused.ok()) << target;
    EXPECT_EQ(refused.error().display(),
              "Hotkey error: Failed to unregister hotkey: " + describe_hotkey(*parse_hotkey("control+shift+space")))
        << target;
    EXPECT_EQ(fx.watcher->registration(), before) << target;
    EXPECT_EQ(fx.source.live_windows().size(), 1u) << target;
  }
}

TEST(HotkeyWatcher, AFailedRestoreDropsTheDeadShortcutAndRetries) {
  WatcherFixture fx;
  fx.ticks(1);
  // From now on every registration fails: the new shortcut and the old one put back.
  fx.source.fail_register("The operation failed (os error 31)");
  Status refused = fx.request("alt+f9", HotkeyMode::Toggle);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "The operation failed (os error 31)");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(fx.watcher->registration()));
  EXPECT_TRUE(fx.source.live_windows().empty());
  EXPECT_EQ(fx.watcher->current_hotkey(), "cmdorctrl+shift+space");
  auto warns = messages(*fx.log, LogLevel::Warn);
  ASSERT_EQ(warns.size(), 2u);  // the lost shortcut, then the first retry in the same tick
  EXPECT_EQ(warns[0], "Hotkey " + describe_hotkey(*parse_hotkey("control+shift+space")) +
                          " could not be registered again after a refused change: Hotkey error: The operation failed "
                          "(os error 31); retrying");
  EXPECT_EQ(warns[1], "Hotkey watcher failed to start: Hotkey error: The operation failed (os error 31); retrying in 1s");

  // The schedule goes on with the old shortcut, which comes back once registering works.
  fx.source.fail_register("");
  fx.ticks(50);
  ASSERT_TRUE(std::holds_alternative<Registered>(fx.watcher->registration()));
  EXPECT_EQ(std::get<Registered>(fx.watcher->registration()).hotkey, *parse_hotkey("control+shift+space"));
  EXPECT_EQ(messages(*fx.log, LogLevel::Info).back(), "Hotkey watcher ready: cmdorctrl+shift+space (mode: Ptt)");
}

}  // namespace
}  // namespace tavrin
