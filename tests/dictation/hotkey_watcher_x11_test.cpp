// Guards the shortcut watcher on a private X server of its own.
#include "dictation/hotkey_watcher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/linux/x11_hotkey_source.h"
#include "runtime/tasks.h"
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

// A private X server, a keyboard on it, and a watcher on the real key source whose tasks only
// record their names.
class HotkeyWatcherOnX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    server_ = XvfbServer::start(&error);
    ASSERT_NE(server_, nullptr) << error;
    keyboard_ = std::make_unique<TestKeyboard>();
    ASSERT_TRUE(keyboard_->ok());
    source_ = std::make_unique<X11HotkeySource>();
  }

  std::unique_ptr<HotkeyWatcher> make_watcher(const char* hotkey) {
    return std::make_unique<HotkeyWatcher>(*source_, requests_, clock_,
                                           HotkeyTasks{record("toggle"), record("start"), record("stop")},
                                           [](std::function<void()> task) { task(); }, hotkey, HotkeyMode::Ptt);
  }

  std::vector<std::string> ran_now() {
    std::lock_guard lock(mutex_);
    return ran_;
  }

  std::unique_ptr<XvfbServer> server_;
  std::unique_ptr<TestKeyboard> keyboard_;
  std::unique_ptr<X11HotkeySource> source_;
  SystemClock clock_;
  std::shared_ptr<HotkeyMailbox> requests_ = std::make_shared<HotkeyMailbox>();

 private:
  std::function<void()> record(const char* name) {
    return [this, name] {
      std::lock_guard lock(mutex_);
      ran_.emplace_back(name);
    };
  }

  std::mutex mutex_;
  std::vector<std::string> ran_;
};

TEST_F(HotkeyWatcherOnX11, DrivesDictationFromRealKeys) {
  TestKeyboard& keyboard = *keyboard_;
  auto requests = requests_;
  auto owned = make_watcher("control+super");
  HotkeyWatcher& watcher = *owned;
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
TEST_F(HotkeyWatcherOnX11, SleepsOnTheConnectionUntilKeysRequestsOrTheStop) {
  TestKeyboard& keyboard = *keyboard_;
  auto requests = requests_;
  ThreadPoolRuntime runtime(1, 1);
  auto owned = make_watcher("alt+f9");
  HotkeyWatcher& watcher = *owned;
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
