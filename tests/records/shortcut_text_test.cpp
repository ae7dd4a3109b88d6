// Guards the shortcut text: normalising, parsing and the texts of its failures.
#include "records/shortcut_text.h"

#include <gtest/gtest.h>

#include <set>

namespace tavrin {
namespace {

const std::string kEmpty = "Shortcut cannot be empty";

std::string invalid_format(const std::string& normalized) {
  return "Invalid hotkey format: \"" + normalized +
         "\", an hotkey should have the modifiers first and only one main key, for example: \"Shift + Alt + K\"";
}

TEST(ShortcutText, NormalizeTable) {
  struct Case {
    const char* text;
    const char* normalized;
  } cases[] = {
      {"Ctrl+Shift+Space", "control+shift+space"},
      {"ctrl+SHIFT+space", "control+shift+space"},
      {"  Ctrl +  Shift + Space  ", "control+shift+space"},
      {"CmdOrControl+Return", "cmdorctrl+enter"},
      {"alt++a", "alt+a"},
      {"+alt+a+", "alt+a"},
      {"win+alt", "super+alt"},
      {"Meta+Option+Esc", "super+alt+escape"},
      {"cmd+shift", "command+shift"},
      {"Command+x", "command+x"},
      {"CommandOrCtrl+k", "cmdorctrl+k"},
      {"commandorcontrol+k", "cmdorctrl+k"},
      {"cmdorctrl+shift+space", "cmdorctrl+shift+space"},
      {"shift+shift", "shift+shift"},      // repetitions stay
      {"space+ctrl", "space+control"},     // order stays
      {"Foo+BAR", "foo+bar"},              // unknown parts are only lower-cased
      {"\xC2\xA0" "Ctrl\xE3\x80\x80+\tA\n", "control+a"},  // Unicode white space is trimmed
      {"\xC3\x89+CTRL", "\xC3\xA9+control"},              // full lower-casing: E-acute
  };
  for (const Case& c : cases) {
    auto result = normalize_shortcut(c.text);
    ASSERT_TRUE(result.ok()) << c.text;
    EXPECT_EQ(*result, c.normalized) << c.text;
  }
  for (const char* empty : {"", "+", " + + ", "+++", "\t"}) {
    auto result = normalize_shortcut(empty);
    ASSERT_FALSE(result.ok()) << '"' << empty << '"';
    EXPECT_EQ(result.error().kind(), ErrorKind::Hotkey);
    EXPECT_EQ(result.error().display(), "Hotkey error: " + kEmpty);
  }
}

TEST(ShortcutText, ModifierOnlyTable) {
  struct Case {
    const char* text;
    bool modifier_only;
  } cases[] = {
      {"win+alt", true},      {"control+super", true}, {"shift", true},       {"cmd+shift", true},
      {"CmdOrCtrl+Shift", true}, {"shift+shift", true}, {"Ctrl + Option", true},
      {"ctrl+shift+space", false}, {"a", false},       {"shift+a", false},    {"f9", false},
      {"", false},            {" + ", false},          {"control+foo", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_modifier_only_shortcut(c.text), c.modifier_only) << c.text;
}

TEST(ShortcutText, ParseTable) {
  struct Case {
    const char* text;
    uint32_t modifiers;
    HotkeyKey key;
  } cases[] = {
      {"cmdorctrl+shift+space", kModControl | kModShift, HotkeyKey::Space},
      {"Ctrl+Shift+Space", kModControl | kModShift, HotkeyKey::Space},
      {"command+x", kModSuper, HotkeyKey::X},
      {"super+x", kModSuper, HotkeyKey::X},
      {"alt+shift+shift+k", kModAlt | kModShift, HotkeyKey::K},
      {"a", 0, HotkeyKey::A},
      {"f9", 0, HotkeyKey::F9},
      {"F24", 0, HotkeyKey::F24},
      {"ctrl+1", kModControl, HotkeyKey::Digit1},
      {"ctrl+Return", kModControl, HotkeyKey::Enter},
      {"ctrl+esc", kModControl, HotkeyKey::Escape},
      {"ctrl+tab", kModControl, HotkeyKey::Tab},
      {"ctrl+backspace", kModControl, HotkeyKey::Backspace},
      {"ctrl+delete", kModControl, HotkeyKey::Delete},
      {"ctrl+insert", kModControl, HotkeyKey::Insert},
      {"ctrl+home", kModControl, HotkeyKey::Home},
      {"ctrl+end", kModControl, HotkeyKey::End},
      {"ctrl+pageup", kModControl, HotkeyKey::PageUp},
      {"ctrl+PageDown", kModControl, HotkeyKey::PageDown},
      {"alt+up", kModAlt, HotkeyKey::Up},
      {"alt+down", kModAlt, HotkeyKey::Down},
      {"alt+left", kModAlt, HotkeyKey::Left},
      {"alt+right", kModAlt, HotkeyKey::Right},
      {"shift+`", kModShift, HotkeyKey::Backquote},
      {"shift+-", kModShift, HotkeyKey::Minus},
      {"shift+=", kModShift, HotkeyKey::Equal},
      {"shift+[", kModShift, HotkeyKey::BracketLeft},
      {"shift+]", kModShift, HotkeyKey::BracketRight},
      {"shift+\\", kModShift, HotkeyKey::Backslash},
      {"shift+;", kModShift, HotkeyKey::Semicolon},
      {"shift+'", kModShift, HotkeyKey::Quote},
      {"shift+,", kModShift, HotkeyKey::Comma},
      {"shift+.", kModShift, HotkeyKey::Period},
      {"shift+/", kModShift, HotkeyKey::Slash},
  };
  for (const Case& c : cases) {
    auto result = parse_hotkey(c.text);
    ASSERT_TRUE(result.ok()) << c.text << ": " << result.error().display();
    EXPECT_EQ(result->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(result->key, c.key) << c.text;
    EXPECT_EQ(result->id, hotkey_id(c.modifiers, c.key)) << c.text;
  }
}

TEST(ShortcutText, IdsIdentifyTheCombination) {
  auto a = parse_hotkey("Ctrl+Shift+Space");
  auto b = parse_hotkey(" shift + control + space ");
  auto c = parse_hotkey("cmdorctrl+shift+space");
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  EXPECT_EQ(a->id, b->id);
  EXPECT_EQ(a->id, c->id);

  // Every modifier set with every key gives its own id.
  std::set<uint32_t> ids;
  size_t combinations = 0;
  for (uint16_t k = static_cast<uint16_t>(HotkeyKey::A); k <= static_cast<uint16_t>(HotkeyKey::MediaTrackPrevious);
       ++k) {
    for (uint32_t mods = 0; mods < 16; ++mods) {
      ids.insert(hotkey_id(mods, static_cast<HotkeyKey>(k)));
      ++combinations;
    }
  }
  EXPECT_EQ(ids.size(), combinations);
}

TEST(ShortcutText, EveryKeyNameReadsBack) {
  for (uint16_t k = static_cast<uint16_t>(HotkeyKey::A); k <= static_cast<uint16_t>(HotkeyKey::MediaTrackPrevious);
       ++k) {
    const auto key = static_cast<HotkeyKey>(k);
    const std::string name = hotkey_key_name(key);
    ASSERT_FALSE(name.empty()) << k;
    EXPECT_EQ(lookup_hotkey_key(name), key) << name;
    auto parsed = parse_hotkey("alt+" + name);
    ASSERT_TRUE(parsed.ok()) << name;
    EXPECT_EQ(parsed->key, key);
  }
}

TEST(ShortcutText, ParseErrors) {
  struct Case {
    const char* text;
    std::string message;
  } cases[] = {
      {"", kEmpty},
      {" + + ", kEmpty},
      {"a+b", invalid_format("a+b")},
      {"a+shift", invalid_format("a+shift")},
      {"Ctrl+Shift", invalid_format("control+shift")},
      {"shift+shift", invalid_format("shift+shift")},
      {"ctrl+a+b", invalid_format("control+a+b")},
      {"control+shift+foo",
       "Couldn't recognize \"foo\" as a valid key for hotkey, if you feel like it should be, please report this to "
       "https://tavrin.app/support"},
      {"shift", "Couldn't recognize \"shift\" as a valid key for hotkey, if you feel like it should be, please report "
                "this to https://tavrin.app/support"},
      {"ctrl+!", "Couldn't recognize \"!\" as a valid key for hotkey, if you feel like it should be, please report "
                 "this to https://tavrin.app/support"},
      {"ctrl+f25", "Couldn't recognize \"f25\" as a valid key for hotkey, if you feel like it should be, please "
                   "report this to https://tavrin.app/support"},
  };
  for (const Case& c : cases) {
    auto result = parse_hotkey(c.text);
    ASSERT_FALSE(result.ok()) << c.text;
    EXPECT_EQ(result.error().kind(), ErrorKind::Hotkey) << c.text;
    EXPECT_EQ(result.error().text(), c.message) << c.text;
  }
}

}  // namespace
}  // namespace tavrin
