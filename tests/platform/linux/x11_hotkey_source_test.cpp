// Guards the X11 shortcut source on a private X server: grabs, refusals and key states.
#include "platform/linux/x11_hotkey_source.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <atomic>
#include <thread>

#include "records/shortcut_text.h"
#include "support/test_basics.h"
#include "support/x11_keyboard.h"
#include "support/x_server.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using platform::HotkeyEvent;
using platform::HotkeyState;
using platform::X11HotkeySource;
using testing::TestKeyboard;
using testing::wait_until;
using testing::XvfbServer;

constexpr uint32_t kCtrlShift = kModControl | kModShift;
constexpr int32_t kVkSpace = 0x20;
constexpr int32_t kVkF9 = 0x78;

class X11Hotkeys : public testing::XvfbSuite {
 protected:
  void SetUp() override {
    XvfbSuite::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(keyboard.ok());
  }

  // Dispatches until an event comes (at most 5 s).
  std::optional<HotkeyEvent> next(X11HotkeySource& source) {
    std::optional<HotkeyEvent> event;
    wait_until([&] {
      source.dispatch();
      event = source.next_event();
      return event.has_value();
    });
    return event;
  }
  // Dispatches for a while and says whether anything came.
  bool quiet_for(X11HotkeySource& source, std::chrono::milliseconds span) {
    return !wait_until(
        [&] {
          source.dispatch();
          if (auto event = source.next_event()) {
            ADD_FAILURE() << "unexpected event " << event->id << " " << static_cast<int>(event->state);
            return true;
          }
          return false;
        },
        span);
  }

  // Another client grabs Alt+F9, plain (no lock variant); returns its key code.
  int grab_alt_f9_elsewhere() {
    Display* other = keyboard.display();
    const int f9 = static_cast<int>(keyboard.keycode("F9"));
    XGrabKey(other, f9, Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    XSync(other, False);
    return f9;
  }
  void release_alt_f9_elsewhere(int f9) {
    Display* other = keyboard.display();
    XUngrabKey(other, f9, Mod1Mask, DefaultRootWindow(other));
    XSync(other, False);
  }

  TestKeyboard keyboard;
};

TEST_F(X11Hotkeys, OnePressPerHoldAndTheReleaseFollowsTheMainKey) {
  X11HotkeySource source;
  ASSERT_FALSE(source.unavailable_reason().has_value());
  auto window = source.create_window();
  ASSERT_TRUE(window.ok());
  ASSERT_FALSE(source.register_hotkey(*window, 7, kCtrlShift, kVkSpace).has_value());

  keyboard.down("Control_L");
  keyboard.down("Shift_L");
  keyboard.down("space");
  EXPECT_EQ(next(source), (HotkeyEvent{7, HotkeyState::Pressed}));
  // Held past the auto-repeat delay: no further press. Modifiers going up do not release it.
  EXPECT_TRUE(quiet_for(source, 700ms));
  keyboard.up("Shift_L");
  keyboard.up("Control_L");
  EXPECT_TRUE(quiet_for(source, 100ms));
  keyboard.up("space");
  EXPECT_EQ(next(source), (HotkeyEvent{7, HotkeyState::Released}));

  // Other modifiers: no event. The same combination typed by xdotool: press and release.
  keyboard.down("Control_L");
  keyboard.tap("space");
  keyboard.up("Control_L");
  EXPECT_TRUE(quiet_for(source, 100ms));
  ASSERT_EQ(std::system("xdotool key ctrl+shift+space"), 0);
  EXPECT_EQ(next(source), (HotkeyEvent{7, HotkeyState::Pressed}));
  EXPECT_EQ(next(source), (HotkeyEvent{7, HotkeyState::Released}));

  // Unregistered: presses reach nobody any more.
  ASSERT_FALSE(source.unregister_hotkey(*window, 7).has_value());
  ASSERT_EQ(std::system("xdotool key ctrl+shift+space"), 0);
  EXPECT_TRUE(quiet_for(source, 100ms));
  EXPECT_TRUE(source.unregister_hotkey(*window, 7).has_value());
  source.destroy_window(*window);
}

TEST_F(X11Hotkeys, NumLockAndCapsLockDoNotHideThePress) {
  X11HotkeySource source;
  auto window = source.create_window();
  ASSERT_TRUE(window.ok());
  ASSERT_FALSE(source.register_hotkey(*window, 9, kModAlt, kVkF9).has_value());
  auto locks = [&] {
    Display* d = keyboard.display();
    Window root, child;
    int x, y, wx, wy;
    unsigned mask = 0;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &x, &y, &wx, &wy, &mask);
    return mask & (LockMask | Mod2Mask);
  };
  ASSERT_EQ(locks(), 0u);
  for (const char* lock : {"Num_Lock", "Caps_Lock"}) {
    keyboard.tap(lock);  // Num Lock on, then both
    ASSERT_NE(locks(), 0u) << lock;
    ASSERT_EQ(std::system("xdotool key alt+F9"), 0);
    EXPECT_EQ(next(source), (HotkeyEvent{9, HotkeyState::Pressed})) << lock;
    EXPECT_EQ(next(source), (HotkeyEvent{9, HotkeyState::Released})) << lock;
  }
  keyboard.tap("Num_Lock");  // Caps Lock alone
  EXPECT_EQ(locks(), static_cast<unsigned>(LockMask));
  ASSERT_EQ(std::system("xdotool key alt+F9"), 0);
  EXPECT_EQ(next(source), (HotkeyEvent{9, HotkeyState::Pressed}));
  EXPECT_EQ(next(source), (HotkeyEvent{9, HotkeyState::Released}));
  keyboard.tap("Caps_Lock");  // off again
  EXPECT_EQ(locks(), 0u);
}

TEST_F(X11Hotkeys, ACombinationAnotherClientHoldsIsRefusedAndLeavesNoGrab) {
  const int f9 = grab_alt_f9_elsewhere();

  X11HotkeySource source;
  auto window = source.create_window();
  ASSERT_TRUE(window.ok());
  auto refused = source.register_hotkey(*window, 3, kModAlt, kVkF9);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->kind, platform::HotkeyFailure::Kind::AlreadyRegistered);

  // The variants that were free are released again: a third client can take one.
  auto third = platform::x11::open_display();
  ASSERT_TRUE(third.ok());
  Display* t = third->get();
  XGrabKey(t, f9, Mod1Mask | LockMask, DefaultRootWindow(t), False, GrabModeAsync, GrabModeAsync);
  EXPECT_TRUE(platform::x11::sync_and_take_errors(t).empty());

  // Once the other client lets go, the combination registers and works.
  release_alt_f9_elsewhere(f9);
  XUngrabKey(t, f9, Mod1Mask | LockMask, DefaultRootWindow(t));
  XSync(t, False);
  auto accepted = source.register_hotkey(*window, 3, kModAlt, kVkF9);
  ASSERT_FALSE(accepted.has_value()) << accepted->text;
  ASSERT_EQ(std::system("xdotool key alt+F9"), 0);
  EXPECT_EQ(next(source), (HotkeyEvent{3, HotkeyState::Pressed}));
}

int count_foreign_error(Display*, XErrorEvent*) {
  static int count = 0;
  return ++count;
}

TEST_F(X11Hotkeys, AHandlerSetByAnotherLibraryDoesNotHideARefusal) {
  const int f9 = grab_alt_f9_elsewhere();

  X11HotkeySource source;
  auto window = source.create_window();
  ASSERT_TRUE(window.ok());
  ASSERT_TRUE(source.register_hotkey(*window, 4, kModAlt, kVkF9).has_value());
  // The toolkit opens its display after ours and sets a handler of its own, as GDK does.
  XErrorHandler ours = XSetErrorHandler(count_foreign_error);
  auto retried = source.register_hotkey(*window, 4, kModAlt, kVkF9);
  XErrorHandler after = XSetErrorHandler(ours);
  ASSERT_TRUE(retried.has_value()) << "the refusal went to the other library's handler";
  EXPECT_EQ(retried->kind, platform::HotkeyFailure::Kind::AlreadyRegistered);
  EXPECT_NE(after, count_foreign_error);  // ours took the front place back

  // GDK sets its handler again on every error trap it pushes, from the main thread, at any moment:
  // even with a handler swapped in while the grab waits for the server, the refusal is ours.
  std::atomic<bool> stop{false};
  std::thread toolkit([&] {
    while (!stop.load()) XSetErrorHandler(count_foreign_error);
  });
  int hidden = 0;
  for (int attempt = 0; attempt < 200; ++attempt) {
    auto refused = source.register_hotkey(*window, 4, kModAlt, kVkF9);
    if (!refused.has_value() || refused->kind != platform::HotkeyFailure::Kind::AlreadyRegistered) ++hidden;
  }
  stop = true;
  toolkit.join();
  XSetErrorHandler(ours);
  EXPECT_EQ(hidden, 0) << "refusals taken by the other handler";
  release_alt_f9_elsewhere(f9);
}

TEST_F(X11Hotkeys, KeyStatesOfModifiers) {
  X11HotkeySource source;
  struct Case {
    const char* keysym;
    std::vector<int32_t> down;  // virtual keys that read as down while it is held
  } cases[] = {
      {"Control_R", {kVkControl, kVkRightControl}},
      {"Control_L", {kVkControl, kVkLeftControl}},
      {"Shift_L", {kVkShift, kVkLeftShift}},
      {"Alt_L", {kVkMenu, kVkLeftMenu}},
      {"Super_L", {kVkLeftWin}},
  };
  const std::vector<int32_t> all = {kVkControl, kVkLeftControl, kVkRightControl, kVkShift, kVkLeftShift,
                                    kVkMenu,    kVkLeftMenu,    kVkLeftWin,      kVkRightWin};
  for (const Case& c : cases) {
    keyboard.down(c.keysym);
    for (int32_t vk : all) {
      const bool expected = std::find(c.down.begin(), c.down.end(), vk) != c.down.end();
      EXPECT_EQ(source.key_down(vk), expected) << c.keysym << " vk " << vk;
    }
    keyboard.up(c.keysym);
    EXPECT_FALSE(source.key_down(c.down.front())) << c.keysym;
  }
}

TEST_F(X11Hotkeys, AChangedKeyboardMappingMovesTheGrab) {
  X11HotkeySource source;
  auto window = source.create_window();
  ASSERT_TRUE(window.ok());
  ASSERT_FALSE(source.register_hotkey(*window, 5, kModAlt, kVkF9).has_value());
  Display* d = keyboard.display();
  const KeyCode old_code = static_cast<KeyCode>(keyboard.keycode("F9"));
  const KeyCode new_code = static_cast<KeyCode>(keyboard.keycode("F11"));
  auto set_sym = [&](KeyCode code, KeySym sym) {
    KeySym syms[1] = {sym};
    XChangeKeyboardMapping(d, code, 1, syms, 1);
    XSync(d, False);
  };
  // F9 moves to the key that produced F11.
  set_sym(old_code, NoSymbol);
  set_sym(new_code, XStringToKeysym("F9"));
  EXPECT_TRUE(quiet_for(source, 100ms));  // takes the mapping change
  keyboard.down("Alt_L");
  XTestFakeKeyEvent(d, new_code, True, CurrentTime);
  XTestFakeKeyEvent(d, new_code, False, CurrentTime);
  XSync(d, False);
  keyboard.up("Alt_L");
  EXPECT_EQ(next(source), (HotkeyEvent{5, HotkeyState::Pressed}));
  EXPECT_EQ(next(source), (HotkeyEvent{5, HotkeyState::Released}));
  set_sym(new_code, XStringToKeysym("F11"));
  set_sym(old_code, XStringToKeysym("F9"));
}

TEST(X11HotkeysWithoutDisplay, ClearReasonAndNothingDown) {
  struct Case {
    const char* wayland;
    const char* reason;
  } cases[] = {
      {nullptr, "no X11 display (DISPLAY is not set)"},
      {"wayland-0", "native Wayland session without XWayland"},
  };
  for (const Case& c : cases) {
    testing::ScopedEnv no_display("DISPLAY", nullptr);
    testing::ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
    testing::ScopedEnv session("XDG_SESSION_TYPE", nullptr);
    X11HotkeySource source;
    ASSERT_TRUE(source.unavailable_reason().has_value());
    EXPECT_NE(source.unavailable_reason()->find(c.reason), std::string::npos) << *source.unavailable_reason();
    auto window = source.create_window();
    ASSERT_FALSE(window.ok());
    EXPECT_EQ(window.error().text(), *source.unavailable_reason());
    EXPECT_FALSE(source.key_down(kVkControl));
    source.dispatch();
    EXPECT_FALSE(source.next_event().has_value());
  }
}

}  // namespace
}  // namespace tavrin
