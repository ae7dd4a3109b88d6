// The shortcut service: changes from the settings and a stopped watcher.
#include <gtest/gtest.h>

#include <mutex>

#include "dictation/hotkey_watcher.h"
#include "storage/settings_json.h"
#include "storage/storage_fixture.h"
#include "support/test_support.h"
#include "support/x11_keyboard.h"
#include "usecases/settings_commands.h"
#include "usecases/storage_commands.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using testing::CapturedLog;
using testing::FakeApp;
using testing::wait_until;

// The whole road of a shortcut change: update_settings, the mailbox, the watcher's own thread
// and the platform's shortcut source; presses start tasks on the watcher's serial executor.
struct WatcherApp {
  WatcherApp() {
    register_storage_commands(fx.dispatcher);
    register_settings_commands(fx.dispatcher);
    AppRuntime initial;
    initial.db = db;
    fx.make_runtime(std::move(initial));
  }
  ~WatcherApp() {
    watcher.reset();
    log->uninstall();
  }

  void start(std::string hotkey = "cmdorctrl+shift+space", HotkeyMode mode = HotkeyMode::Ptt) {
    auto record = [this](const char* name) {
      return [this, name] {
        std::lock_guard lock(mutex);
        ran.emplace_back(name);
      };
    };
    watcher = start_hotkey_watcher(fx.app, HotkeyTasks{record("toggle"), record("start"), record("stop")},
                                   std::move(hotkey), mode);
    ASSERT_NE(watcher, nullptr);
    fx.runtime->lock()->hotkey_service = watcher->mailbox();
  }

  // Moves test time on (the watcher ticks on it) until `done`, at most 5 s of real time.
  bool pump(const std::function<bool()>& done) {
    return wait_until([&] {
      fx.time.advance(kHotkeyTick);
      return done();
    });
  }
  testing::Answer update(const std::function<void(Settings&)>& change) {
    Settings s = default_settings();
    change(s);
    auto answer = fx.call_async("update_settings", {{"settings", to_json(s)}});
    pump([&] { return answer.wait_for(0ms) == std::future_status::ready; });
    return fx.wait(answer);
  }
  std::vector<std::string> ran_now() {
    std::lock_guard lock(mutex);
    return ran;
  }
  bool registered(const char* text) {
    for (const auto& [window, id] : fx.hotkeys->registrations()) {
      if (id == parse_hotkey(text)->id) return true;
    }
    return false;
  }

  std::shared_ptr<CapturedLog> log = CapturedLog::install();
  testing::TempHome home;
  FakeApp fx{FakeApp::Threads::Pool};
  std::shared_ptr<Database> db = testing::memory_db();
  std::unique_ptr<HotkeyWatcherThread> watcher;
  std::mutex mutex;
  std::vector<std::string> ran;
};

TEST(HotkeyService, ShortcutChangesFromTheSettings) {
  WatcherApp app;
  app.fx.hotkeys->set_session_warning("Wayland session: keys only through XWayland");
  app.start();
  EXPECT_TRUE(app.log->contains("Wayland session: keys only through XWayland"));
  ASSERT_TRUE(app.pump([&] { return app.registered("control+shift+space"); }));

  // Accepted: registered at once, saved, and presses follow the new mode.
  auto accepted = app.update([](Settings& s) {
    s.hotkey = "Alt + F9";
    s.hotkey_mode = HotkeyMode::Toggle;
  });
  ASSERT_TRUE(accepted.resolved) << accepted.json;
  EXPECT_TRUE(app.registered("alt+f9"));
  EXPECT_FALSE(app.registered("control+shift+space"));
  EXPECT_EQ(testing::query_text(*app.db, "SELECT value FROM settings WHERE key = 'hotkey'"), "alt+f9");
  app.fx.hotkeys->press(kModAlt, 0x78);
  ASSERT_TRUE(app.pump([&] { return !app.ran_now().empty(); }));
  EXPECT_EQ(app.ran_now(), std::vector<std::string>{"toggle"});

  // Refused: a combination another program holds. Nothing is saved; the old one still works.
  app.fx.hotkeys->hold_elsewhere(kModControl | kModAlt, 0x4B);
  auto refused = app.update([](Settings& s) { s.hotkey = "ctrl+alt+k"; });
  ASSERT_FALSE(refused.resolved);
  EXPECT_EQ(refused.error(), "Hotkey error: HotKey already registerd: " + describe_hotkey(*parse_hotkey("control+alt+k")));
  EXPECT_EQ(testing::query_text(*app.db, "SELECT value FROM settings WHERE key = 'hotkey'"), "alt+f9");
  EXPECT_TRUE(app.registered("alt+f9"));

  // Push-to-talk on a quick tap: the start and then the stop, in that order.
  auto ptt = app.update([](Settings& s) { s.hotkey = "alt+f9"; });
  ASSERT_TRUE(ptt.resolved) << ptt.json;
  app.fx.hotkeys->press(kModAlt, 0x78);
  app.fx.hotkeys->release(0x78);
  ASSERT_TRUE(app.pump([&] { return app.ran_now().size() >= 3; }));
  EXPECT_EQ(app.ran_now(), (std::vector<std::string>{"toggle", "start", "stop"}));
}

TEST(HotkeyService, TheWatcherSleepsUntilAKeyOrARequestComes) {
  WatcherApp app;
  app.start();
  ASSERT_TRUE(app.pump([&] { return app.registered("control+shift+space"); }));
  // Registered: a minute of test time passes without a round.
  const int dispatches = app.fx.hotkeys->dispatches();
  for (int i = 0; i < 3000; ++i) app.fx.time.advance(kHotkeyTick);
  EXPECT_EQ(app.fx.hotkeys->dispatches(), dispatches);

  // A press ends the wait, with no time passing.
  ASSERT_TRUE(app.fx.hotkeys->press(kModControl | kModShift, 0x20));
  ASSERT_TRUE(wait_until([&] { return !app.ran_now().empty(); }));
  EXPECT_EQ(app.ran_now(), std::vector<std::string>{"start"});
  // Held, it reads the key states every tick until the release.
  const int held = app.fx.hotkeys->dispatches();
  ASSERT_TRUE(app.pump([&] { return app.fx.hotkeys->dispatches() >= held + 3; }));
  app.fx.hotkeys->release(0x20);
  ASSERT_TRUE(wait_until([&] { return app.ran_now().size() == 2; }));

  // A request ends it too.
  auto reply = std::make_shared<OneShot<Status>>();
  ASSERT_TRUE(app.watcher->mailbox()->send(HotkeyRequest{"alt+f9", HotkeyMode::Ptt, OneShotSender<Status>(reply)}));
  std::optional<Status> answer;
  ASSERT_TRUE(wait_until([&] { return (answer = reply->try_take()).has_value(); }));
  EXPECT_TRUE(answer->ok());
  EXPECT_TRUE(app.registered("alt+f9"));
}

TEST(HotkeyService, AStoppedWatcherRefusesChangesAtOnce) {
  WatcherApp app;
  app.start();
  auto mailbox = app.watcher->mailbox();
  app.watcher.reset();
  EXPECT_TRUE(mailbox->closed());
  auto answer = app.update([](Settings& s) { s.hotkey = "alt+f9"; });
  ASSERT_FALSE(answer.resolved);
  EXPECT_EQ(answer.error(), "Hotkey service unavailable: sending on a closed channel");
}

TEST(HotkeyService, NothingStartsWithoutAShortcutSource) {
  WatcherApp app;
  app.fx.app.platform().hotkey_source.reset();
  EXPECT_EQ(start_hotkey_watcher(app.fx.app, {}, "alt+f9", HotkeyMode::Ptt), nullptr);
}

}  // namespace
}  // namespace tavrin
