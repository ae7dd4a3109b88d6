// Shortcut texts: normalising, parsing into key codes, and the texts of their failures.
#include "records/shortcut_text.h"

#include <array>
#include <fmt/format.h>
#include <unordered_map>
#include <vector>

#include "base/unicode_text.h"
#include "base/utf8.h"

namespace tavrin {

namespace {

constexpr std::string_view kReportAddress = "https://tavrin.app/support";

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = text::ascii_lower(c);
  return out;
}

// Trims Unicode white space at both ends and lower-cases the whole part.
std::string trim_and_lower(std::string_view part) {
  if (!is_valid_utf8(part)) {
    // Not UTF-8: trim ASCII white space and lower-case ASCII letters only.
    size_t b = 0, e = part.size();
    auto space = [](char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); };
    while (b < e && space(part[b])) ++b;
    while (e > b && space(part[e - 1])) --e;
    return ascii_lower(part.substr(b, e - b));
  }
  return text::to_lower(text::trim(part));
}

std::string_view canonical_part(std::string_view part) {
  static const std::unordered_map<std::string_view, std::string_view> aliases = {
      {"cmd", "command"},         {"command", "command"},         {"ctrl", "control"},
      {"control", "control"},     {"win", "super"},               {"meta", "super"},
      {"super", "super"},         {"option", "alt"},              {"alt", "alt"},
      {"shift", "shift"},         {"esc", "escape"},              {"return", "enter"},
      {"cmdorctrl", "cmdorctrl"}, {"cmdorcontrol", "cmdorctrl"},  {"commandorctrl", "cmdorctrl"},
      {"commandorcontrol", "cmdorctrl"},
  };
  auto it = aliases.find(part);
  return it == aliases.end() ? part : it->second;
}

bool is_modifier_name(std::string_view part) {
  return part == "alt" || part == "shift" || part == "super" || part == "control" || part == "command" ||
         part == "cmdorctrl";
}

std::vector<std::string_view> split_plus(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t pos = text.find('+', start);
    if (pos == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, pos - start));
    start = pos + 1;
  }
}

struct KeyEntry {
  HotkeyKey key;
  const char* name;  // canonical name first; then further accepted names
  std::array<const char*, 3> others;
};

const std::vector<KeyEntry>& key_table() {
  static const std::vector<KeyEntry> table = [] {
    std::vector<KeyEntry> t;
    // Letters: "a" or "keya"; digits: "0" or "digit0". The names are kept alive statically.
    static std::array<std::string, 26 * 2 + 10 * 2> names;
    size_t n = 0;
    for (int i = 0; i < 26; ++i) {
      names[n] = std::string(1, static_cast<char>('a' + i));
      names[n + 1] = "key" + names[n];
      t.push_back({static_cast<HotkeyKey>(static_cast<int>(HotkeyKey::A) + i), names[n].c_str(),
                   {names[n + 1].c_str(), nullptr, nullptr}});
      n += 2;
    }
    for (int i = 0; i < 10; ++i) {
      names[n] = std::string(1, static_cast<char>('0' + i));
      names[n + 1] = "digit" + names[n];
      t.push_back({static_cast<HotkeyKey>(static_cast<int>(HotkeyKey::Digit0) + i), names[n].c_str(),
                   {names[n + 1].c_str(), nullptr, nullptr}});
      n += 2;
    }
    const std::vector<KeyEntry> fixed = {
        {HotkeyKey::Backquote, "`", {"backquote", nullptr, nullptr}},
        {HotkeyKey::Minus, "-", {"minus", nullptr, nullptr}},
        {HotkeyKey::Equal, "=", {"equal", nullptr, nullptr}},
        {HotkeyKey::BracketLeft, "[", {"bracketleft", nullptr, nullptr}},
        {HotkeyKey::BracketRight, "]", {"bracketright", nullptr, nullptr}},
        {HotkeyKey::Backslash, "\\", {"backslash", nullptr, nullptr}},
        {HotkeyKey::Semicolon, ";", {"semicolon", nullptr, nullptr}},
        {HotkeyKey::Quote, "'", {"quote", nullptr, nullptr}},
        {HotkeyKey::Comma, ",", {"comma", nullptr, nullptr}},
        {HotkeyKey::Period, ".", {"period", nullptr, nullptr}},
        {HotkeyKey::Slash, "/", {"slash", nullptr, nullptr}},
        {HotkeyKey::Space, "space", {nullptr, nullptr, nullptr}},
        {HotkeyKey::Enter, "enter", {nullptr, nullptr, nullptr}},
        {HotkeyKey::Tab, "tab", {nullptr, nullptr, nullptr}},
        {HotkeyKey::Backspace, "backspace", {nullptr, nullptr, nullptr}},
        {HotkeyKey::Escape, "escape", {nullptr, nullptr, nullptr}},
        {HotkeyKey::Delete, "delete", {nullptr, nullptr, nullptr}},
        {HotkeyKey::Insert, "insert", {nullptr, nullptr, nullptr}},
        {HotkeyKey::Home, "home", {nullptr, nullptr, nullptr}},
        {HotkeyKey::End, "end", {nullptr, nullptr, nullptr}},
        {HotkeyKey::PageUp, "pageup", {nullptr, nullptr, nullptr}},
        {HotkeyKey::PageDown, "pagedown", {nullptr, nullptr, nullptr}},
        {HotkeyKey::Up, "up", {"arrowup", nullptr, nullptr}},
        {HotkeyKey::Down, "down", {"arrowdown", nullptr, nullptr}},
        {HotkeyKey::Left, "left", {"arrowleft", nullptr, nullptr}},
        {HotkeyKey::Right, "right", {"arrowright", nullptr, nullptr}},
        {HotkeyKey::CapsLock, "capslock", {nullptr, nullptr, nullptr}},
        {HotkeyKey::NumLock, "numlock", {nullptr, nullptr, nullptr}},
        {HotkeyKey::ScrollLock, "scrolllock", {nullptr, nullptr, nullptr}},
        {HotkeyKey::PrintScreen, "printscreen", {nullptr, nullptr, nullptr}},
        {HotkeyKey::Pause, "pause", {nullptr, nullptr, nullptr}},
        {HotkeyKey::ContextMenu, "contextmenu", {nullptr, nullptr, nullptr}},
        {HotkeyKey::NumpadAdd, "numpadadd", {"numadd", "numpadplus", "numplus"}},
        {HotkeyKey::NumpadSubtract, "numpadsubtract", {"numsubtract", nullptr, nullptr}},
        {HotkeyKey::NumpadMultiply, "numpadmultiply", {"nummultiply", nullptr, nullptr}},
        {HotkeyKey::NumpadDivide, "numpaddivide", {"numdivide", nullptr, nullptr}},
        {HotkeyKey::NumpadDecimal, "numpaddecimal", {"numdecimal", nullptr, nullptr}},
        {HotkeyKey::NumpadEnter, "numpadenter", {"numenter", nullptr, nullptr}},
        {HotkeyKey::NumpadEqual, "numpadequal", {"numequal", nullptr, nullptr}},
        {HotkeyKey::AudioVolumeUp, "audiovolumeup", {"volumeup", nullptr, nullptr}},
        {HotkeyKey::AudioVolumeDown, "audiovolumedown", {"volumedown", nullptr, nullptr}},
        {HotkeyKey::AudioVolumeMute, "audiovolumemute", {"volumemute", nullptr, nullptr}},
        {HotkeyKey::MediaPlayPause, "mediaplaypause", {nullptr, nullptr, nullptr}},
        {HotkeyKey::MediaStop, "mediastop", {nullptr, nullptr, nullptr}},
        {HotkeyKey::MediaTrackNext, "mediatracknext", {nullptr, nullptr, nullptr}},
        {HotkeyKey::MediaTrackPrevious, "mediatrackprevious", {"mediatrackprev", nullptr, nullptr}},
    };
    t.insert(t.end(), fixed.begin(), fixed.end());
    static std::array<std::string, 24 * 1 + 10 * 2> more;
    size_t m = 0;
    for (int i = 0; i < 24; ++i) {
      more[m] = fmt::format("f{}", i + 1);
      t.push_back({static_cast<HotkeyKey>(static_cast<int>(HotkeyKey::F1) + i), more[m].c_str(),
                   {nullptr, nullptr, nullptr}});
      m += 1;
    }
    for (int i = 0; i < 10; ++i) {
      more[m] = fmt::format("numpad{}", i);
      more[m + 1] = fmt::format("num{}", i);
      t.push_back({static_cast<HotkeyKey>(static_cast<int>(HotkeyKey::Numpad0) + i), more[m].c_str(),
                   {more[m + 1].c_str(), nullptr, nullptr}});
      m += 2;
    }
    return t;
  }();
  return table;
}

const std::unordered_map<std::string, HotkeyKey>& key_lookup() {
  static const std::unordered_map<std::string, HotkeyKey> lookup = [] {
    std::unordered_map<std::string, HotkeyKey> map;
    for (const KeyEntry& e : key_table()) {
      map.emplace(e.name, e.key);
      for (const char* other : e.others) {
        if (other != nullptr) map.emplace(other, e.key);
      }
    }
    return map;
  }();
  return lookup;
}

std::string unrecognized_key_text(std::string_view part) {
  return fmt::format(
      "Couldn't recognize \"{}\" as a valid key for hotkey, if you feel like it should be, please report "
      "this to {}",
      part, kReportAddress);
}

std::string invalid_format_text(std::string_view normalized) {
  return fmt::format(
      "Invalid hotkey format: \"{}\", an hotkey should have the modifiers first and only one main key, for "
      "example: \"Shift + Alt + K\"",
      normalized);
}

}  // namespace

const char* hotkey_key_name(HotkeyKey key) {
  for (const KeyEntry& e : key_table()) {
    if (e.key == key) return e.name;
  }
  return "";
}

std::optional<HotkeyKey> lookup_hotkey_key(std::string_view name) {
  const auto& map = key_lookup();
  auto it = map.find(ascii_lower(name));
  if (it == map.end()) return std::nullopt;
  return it->second;
}

uint32_t hotkey_id(uint32_t modifiers, HotkeyKey key) {
  return ((modifiers & 0xFFu) << 16) | static_cast<uint32_t>(key);
}

std::optional<int32_t> hotkey_virtual_key(HotkeyKey key) {
  const int k = static_cast<int>(key);
  auto offset = [k](HotkeyKey first) { return k - static_cast<int>(first); };
  if (key >= HotkeyKey::A && key <= HotkeyKey::Z) return 0x41 + offset(HotkeyKey::A);
  if (key >= HotkeyKey::Digit0 && key <= HotkeyKey::Digit9) return 0x30 + offset(HotkeyKey::Digit0);
  if (key >= HotkeyKey::F1 && key <= HotkeyKey::F24) return 0x70 + offset(HotkeyKey::F1);
  if (key >= HotkeyKey::Numpad0 && key <= HotkeyKey::Numpad9) return 0x60 + offset(HotkeyKey::Numpad0);
  switch (key) {
    case HotkeyKey::Backquote: return 0xC0;
    case HotkeyKey::Minus: return 0xBD;
    case HotkeyKey::Equal: return 0xBB;
    case HotkeyKey::BracketLeft: return 0xDB;
    case HotkeyKey::BracketRight: return 0xDD;
    case HotkeyKey::Backslash: return 0xDC;
    case HotkeyKey::Semicolon: return 0xBA;
    case HotkeyKey::Quote: return 0xDE;
    case HotkeyKey::Comma: return 0xBC;
    case HotkeyKey::Period: return 0xBE;
    case HotkeyKey::Slash: return 0xBF;
    case HotkeyKey::Space: return 0x20;
    case HotkeyKey::Enter: return 0x0D;
    case HotkeyKey::Tab: return 0x09;
    case HotkeyKey::Backspace: return 0x08;
    case HotkeyKey::Escape: return 0x1B;
    case HotkeyKey::Delete: return 0x2E;
    case HotkeyKey::Insert: return 0x2D;
    case HotkeyKey::Home: return 0x24;
    case HotkeyKey::End: return 0x23;
    case HotkeyKey::PageUp: return 0x21;
    case HotkeyKey::PageDown: return 0x22;
    case HotkeyKey::Up: return 0x26;
    case HotkeyKey::Down: return 0x28;
    case HotkeyKey::Left: return 0x25;
    case HotkeyKey::Right: return 0x27;
    case HotkeyKey::CapsLock: return 0x14;
    case HotkeyKey::NumLock: return 0x90;
    case HotkeyKey::ScrollLock: return 0x91;
    case HotkeyKey::PrintScreen: return 0x2C;
    case HotkeyKey::Pause: return 0x13;
    case HotkeyKey::ContextMenu: return 0x5D;
    case HotkeyKey::NumpadAdd: return 0x6B;
    case HotkeyKey::NumpadSubtract: return 0x6D;
    case HotkeyKey::NumpadMultiply: return 0x6A;
    case HotkeyKey::NumpadDivide: return 0x6F;
    case HotkeyKey::NumpadDecimal: return 0x6E;
    case HotkeyKey::AudioVolumeUp: return 0xAF;
    case HotkeyKey::AudioVolumeDown: return 0xAE;
    case HotkeyKey::AudioVolumeMute: return 0xAD;
    case HotkeyKey::MediaPlayPause: return 0xB3;
    case HotkeyKey::MediaStop: return 0xB2;
    case HotkeyKey::MediaTrackNext: return 0xB0;
    case HotkeyKey::MediaTrackPrevious: return 0xB1;
    default: return std::nullopt;  // NumpadEnter, NumpadEqual
  }
}

std::string describe_hotkey(const ParsedHotkey& hotkey) {
  std::string text;
  for (auto [bit, name] : {std::pair{kModControl, "control"}, {kModAlt, "alt"}, {kModShift, "shift"},
                           {kModSuper, "super"}}) {
    if (hotkey.modifiers & bit) {
      text += name;
      text += '+';
    }
  }
  return fmt::format("{}{} (id {})", text, hotkey_key_name(hotkey.key), hotkey.id);
}

Result<std::string> normalize_shortcut(std::string_view text) {
  std::string out;
  bool any = false;
  for (std::string_view raw : split_plus(text)) {
    std::string part = trim_and_lower(raw);
    if (part.empty()) continue;
    if (any) out += '+';
    out += canonical_part(part);
    any = true;
  }
  if (!any) return AppError::hotkey("Shortcut cannot be empty");
  return out;
}

bool is_modifier_only_shortcut(std::string_view text) {
  auto normalized = normalize_shortcut(text);
  if (!normalized) return false;
  for (std::string_view part : split_plus(*normalized)) {
    if (!is_modifier_name(part)) return false;
  }
  return true;
}

Result<ParsedHotkey> parse_hotkey(std::string_view text) {
  auto normalized = normalize_shortcut(text);
  if (!normalized) return normalized.take_error();
  const std::vector<std::string_view> parts = split_plus(*normalized);

  if (parts.size() == 1) {
    auto key = lookup_hotkey_key(parts.front());
    if (!key) return AppError::hotkey(unrecognized_key_text(parts.front()));
    return ParsedHotkey{0, *key, hotkey_id(0, *key)};
  }

  uint32_t modifiers = 0;
  std::optional<HotkeyKey> key;
  for (std::string_view part : parts) {
    if (key) return AppError::hotkey(invalid_format_text(*normalized));
    if (part == "alt") {
      modifiers |= kModAlt;
    } else if (part == "command" || part == "super") {
      modifiers |= kModSuper;
    } else if (part == "control" || part == "cmdorctrl") {
      modifiers |= kModControl;
    } else if (part == "shift") {
      modifiers |= kModShift;
    } else {
      key = lookup_hotkey_key(part);
      if (!key) return AppError::hotkey(unrecognized_key_text(part));
    }
  }
  if (!key) return AppError::hotkey(invalid_format_text(*normalized));
  return ParsedHotkey{modifiers, *key, hotkey_id(modifiers, *key)};
}

}  // namespace tavrin
