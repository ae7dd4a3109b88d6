// Guards the shortcut watcher on a private X server of its own.
#include "dictation/hotkey_watcher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "app/tasks.h"
#include "platform/x11_hotkey_source.h"
#include "support/x11_keyboard.h"
#include "support/x_server.h"

#include <X11/Xlib.h>

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using platform::X11HotkeySource;
using testing::TestKeyboard;
using testing::wait_until;
using testing::XvfbServer;

TEST(HotkeyWatcherOnX11, DrivesDictationFromRealKeys) {
  std::string error;
  auto server = XvfbServer::start(&error);
  ASSERT_NE(server, nullptr) << error;
  TestKeyboard keyboard;
  ASSERT_TRUE(keyboard.ok());
  X11HotkeySource source;
  SystemClock clock;
  std::mutex mutex;
  std::vector<std::string> ran;
  auto record = [&](const char* name) {
    return [&, name] {
      std::lock_guard lock(mutex);
      ran.emplace_back(name);
    };
  };
  auto requests = std::make_shared<HotkeyMailbox>();
  HotkeyWatcher watcher(source, requests, clock, HotkeyTasks{record("toggle"), record("start"), record("stop")},
                        [](std::function<void()> task) { task(); }, "control+super", HotkeyMode::Ptt);
  auto ran_now = [&] {
    std::lock_guard lock(mutex);
    return ran;
  };
  auto tick_until = [&](size_t count) {
    return wait_until([&] {
      watcher.tick();
      std::this_thread::sleep_for(kHotkeyTick);
      return ran_now().size() >= count;
    });
  };

  // Bare modifiers by polling: press both, let go of both.
  keyboard.down("Control_L");
  keyboard.down("Super_L");
  ASSERT_TRUE(tick_until(1));
  keyboard.up("Super_L");
  keyboard.up("Control_L");
  ASSERT_TRUE(tick_until(2));
  EXPECT_EQ(ran_now(), (std::vector<std::string>{"start", "stop"}));

  // A combination another client holds is refused with the text users see.
  Display* other = keyboard.display();
  const int f9 = static_cast<int>(keyboard.keycode("F9"));
  XGrabKey(other, f9, Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);
  auto refused = std::make_shared<OneShot<Result<void>>>();
  requests->send(HotkeyRequest{"alt+f9", HotkeyMode::Ptt, OneShotSender<Result<void>>(refused)});
  watcher.tick();
  auto refusal = refused->try_take();
  ASSERT_TRUE(refusal.has_value());
  ASSERT_FALSE(refusal->ok());
  EXPECT_EQ(refusal->error().display(),
            "Hotkey error: HotKey already registerd: " + describe_hotkey(*parse_hotkey("alt+f9")));
  XUngrabKey(other, f9, Mod1Mask, DefaultRootWindow(other));
  XSync(other, False);

  // Changed to a grabbed combination through a request.
  auto reply = std::make_shared<OneShot<Result<void>>>();
  requests->send(HotkeyRequest{"alt+f9", HotkeyMode::Ptt, OneShotSender<Result<void>>(reply)});
  watcher.tick();
  auto answer = reply->try_take();
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(answer->ok()) << answer->error().display();
  ASSERT_EQ(std::system("xdotool keydown alt+F9"), 0);
  ASSERT_TRUE(tick_until(3));
  ASSERT_EQ(std::system("xdotool keyup F9 keyup alt"), 0);
  ASSERT_TRUE(tick_until(4));
  EXPECT_EQ(ran_now(), (std::vector<std::string>{"start", "stop", "start", "stop"}));
}

// The watcher's own loop sleeps on the X connection: keys, requests and the stop end the sleep.
TEST(HotkeyWatcherOnX11, SleepsOnTheConnectionUntilKeysRequestsOrTheStop) {
  std::string error;
  auto server = XvfbServer::start(&error);
  ASSERT_NE(server, nullptr) << error;
  TestKeyboard keyboard;
  ASSERT_TRUE(keyboard.ok());
  X11HotkeySource source;
  SystemClock clock;
  ThreadPoolRuntime runtime(1, 1);
  std::mutex mutex;
  std::vector<std::string> ran;
  auto record = [&](const char* name) {
    return [&, name] {
      std::lock_guard lock(mutex);
      ran.emplace_back(name);
    };
  };
  auto ran_now = [&] {
    std::lock_guard lock(mutex);
    return ran;
  };
  auto requests = std::make_shared<HotkeyMailbox>();
  HotkeyWatcher watcher(source, requests, clock, HotkeyTasks{record("toggle"), record("start"), record("stop")},
                        [](std::function<void()> task) { task(); }, "alt+f9", HotkeyMode::Ptt);
  auto change = [&](const char* hotkey) {
    auto reply = std::make_shared<OneShot<Result<void>>>();  // Xlib has a Status of its own
    requests->send(HotkeyRequest{hotkey, HotkeyMode::Ptt, OneShotSender<Result<void>>(reply)});
    auto answer = reply->wait_for(runtime.timers(), 5s);
    return answer.has_value() && answer->ok();
  };
  {
    std::jthread thread([&](std::stop_token stop) { watcher.run(stop, runtime.timers()); });
    // Answered while the loop sleeps without a deadline: the shortcut is grabbed by then.
    ASSERT_TRUE(change("alt+f9"));
    ASSERT_EQ(std::system("xdotool keydown alt+F9"), 0);
    ASSERT_TRUE(wait_until([&] { return ran_now().size() == 1; }));
    ASSERT_EQ(std::system("xdotool keyup F9 keyup alt"), 0);
    ASSERT_TRUE(wait_until([&] { return ran_now().size() == 2; }));

    // Bare modifiers are read every 20 ms by the same loop.
    ASSERT_TRUE(change("control+super"));
    keyboard.down("Control_L");
    keyboard.down("Super_L");
    ASSERT_TRUE(wait_until([&] { return ran_now().size() == 3; }));
    keyboard.up("Super_L");
    keyboard.up("Control_L");
    ASSERT_TRUE(wait_until([&] { return ran_now().size() == 4; }));
  }  // the stop ends the sleep: the thread joins
  EXPECT_EQ(ran_now(), (std::vector<std::string>{"start", "stop", "start", "stop"}));
}

}  // namespace
}  // namespace tavrin
