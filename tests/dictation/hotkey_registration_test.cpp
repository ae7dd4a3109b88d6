// Guards shortcut registration over the fake shortcut source.
#include "dictation/hotkey_registration.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "platform/fakes/fake_hotkey_source.h"

namespace tavrin {
namespace {

using platform::FakeHotkeySource;

TEST(ModifierKeyGroups, GroupsAndRefusals) {
  auto groups = modifier_key_groups("win+alt");
  ASSERT_TRUE(groups.ok());
  EXPECT_EQ(groups->groups, (std::vector<std::vector<int32_t>>{{0x5B, 0x5C}, {0x12}}));
  EXPECT_FALSE(groups->held);
  EXPECT_EQ(groups->partial_ticks, 0);
  EXPECT_EQ(groups->release_ticks, 0);

  auto ctrl_shift = modifier_key_groups(" CmdOrCtrl + Shift + control ");
  ASSERT_TRUE(ctrl_shift.ok());
  EXPECT_EQ(ctrl_shift->groups, (std::vector<std::vector<int32_t>>{{0x11}, {0x10}, {0x11}}));
  auto twice = modifier_key_groups("shift+shift");
  ASSERT_TRUE(twice.ok());
  EXPECT_EQ(twice->groups.size(), 2u);

  struct Case {
    const char* text;
    const char* error;
  } refusals[] = {
      {"shift", "Hotkey error: Windows modifier-only shortcuts must include at least two modifiers"},
      {"cmd+shift", "Hotkey error: Unsupported modifier-only key on Windows: command"},
      {"shift+a", "Hotkey error: Unsupported modifier-only key on Windows: a"},
      {" + ", "Hotkey error: Shortcut cannot be empty"},
  };
  for (const Case& c : refusals) {
    auto result = modifier_key_groups(c.text);
    ASSERT_FALSE(result.ok()) << c.text;
    EXPECT_EQ(result.error().display(), c.error) << c.text;
  }
}

TEST(VirtualKeys, EveryKeyButTheKeypadEnterAndEqualHasOne) {
  EXPECT_EQ(hotkey_virtual_key(HotkeyKey::A), 0x41);
  EXPECT_EQ(hotkey_virtual_key(HotkeyKey::Z), 0x5A);
  EXPECT_EQ(hotkey_virtual_key(HotkeyKey::Digit7), 0x37);
  EXPECT_EQ(hotkey_virtual_key(HotkeyKey::Space), 0x20);
  EXPECT_EQ(hotkey_virtual_key(HotkeyKey::F1), 0x70);
  EXPECT_EQ(hotkey_virtual_key(HotkeyKey::F24), 0x87);
  EXPECT_EQ(hotkey_virtual_key(HotkeyKey::Numpad9), 0x69);
  EXPECT_EQ(hotkey_virtual_key(HotkeyKey::Backquote), 0xC0);
  EXPECT_EQ(hotkey_virtual_key(HotkeyKey::NumpadEnter), std::nullopt);
  EXPECT_EQ(hotkey_virtual_key(HotkeyKey::NumpadEqual), std::nullopt);
  // Distinct keys never share a number.
  std::set<int32_t> seen;
  for (int k = static_cast<int>(HotkeyKey::A); k <= static_cast<int>(HotkeyKey::MediaTrackPrevious); ++k) {
    if (auto vk = hotkey_virtual_key(static_cast<HotkeyKey>(k))) {
      EXPECT_TRUE(seen.insert(*vk).second) << k;
    }
  }
}

TEST(RegisterHotkey, RegistersOnANewWindow) {
  FakeHotkeySource source;
  auto reg = register_hotkey(source, "Ctrl+Shift+Space");
  ASSERT_TRUE(reg.ok());
  auto* registered = std::get_if<Registered>(&*reg);
  ASSERT_NE(registered, nullptr);
  EXPECT_EQ(registered->hotkey, *parse_hotkey("control+shift+space"));
  EXPECT_EQ(source.live_windows(), std::set<platform::HotkeyWindow>{registered->window});
  EXPECT_EQ(source.registrations().size(), 1u);
}

TEST(RegisterHotkey, ModifierOnlyNeedsNoWindow) {
  FakeHotkeySource source;
  auto reg = register_hotkey(source, "control+super");
  ASSERT_TRUE(reg.ok());
  EXPECT_TRUE(std::holds_alternative<ModifierOnly>(*reg));
  EXPECT_TRUE(source.calls().empty());
  auto lone = register_hotkey(source, "shift");
  ASSERT_FALSE(lone.ok());
  EXPECT_EQ(lone.error().text(), "Windows modifier-only shortcuts must include at least two modifiers");
}

TEST(RegisterHotkey, FailuresLeaveNoWindowBehind) {
  const ParsedHotkey ctrl_shift_space = *parse_hotkey("control+shift+space");
  struct Case {
    const char* name;
    const char* text;
    std::function<void(FakeHotkeySource&)> arrange;
    std::string error;
  } cases[] = {
      {"held by another program", "ctrl+shift+space",
       [](FakeHotkeySource& s) { s.hold_elsewhere(kModControl | kModShift, 0x20); },
       "HotKey already registerd: control+shift+space (id " + std::to_string(ctrl_shift_space.id) + ")"},
      {"key without a virtual-key number", "alt+numpadenter", [](FakeHotkeySource&) {},
       "Unable to register hotkey (unknown VKCode for this key: numpadenter)."},
      {"system failure", "alt+f9", [](FakeHotkeySource& s) { s.fail_register("Access is denied. (os error 5)"); },
       "Access is denied. (os error 5)"},
      {"unparsable", "control+shift+foo", [](FakeHotkeySource&) {},
       "Couldn't recognize \"foo\" as a valid key for hotkey, if you feel like it should be, please report this "
       "to https://tavrin.app/support"},
  };
  for (const Case& c : cases) {
    FakeHotkeySource source;
    c.arrange(source);
    auto reg = register_hotkey(source, c.text);
    ASSERT_FALSE(reg.ok()) << c.name;
    EXPECT_EQ(reg.error().kind(), ErrorKind::Hotkey) << c.name;
    EXPECT_EQ(reg.error().text(), c.error) << c.name;
    EXPECT_TRUE(source.live_windows().empty()) << c.name;
    EXPECT_TRUE(source.registrations().empty()) << c.name;
  }

  FakeHotkeySource no_window;
  no_window.fail_create("No X11 display");
  auto reg = register_hotkey(no_window, "alt+f9");
  ASSERT_FALSE(reg.ok());
  EXPECT_EQ(reg.error().display(), "Hotkey error: No X11 display");
}

}  // namespace
}  // namespace tavrin
