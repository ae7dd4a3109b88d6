#pragma once
// The shortcut text of the `hotkey` setting: parts joined by "+", modifiers first, then at most
// one main key ("cmdorctrl+shift+space"), or two or more bare modifiers ("control+super").
// These operations are pure and run on any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin {

// Modifier bits of a parsed shortcut.
enum HotkeyModifier : uint32_t {
  kModAlt = 1,
  kModControl = 2,
  kModShift = 4,
  kModSuper = 8,
};

// The main keys a normal shortcut may use.
enum class HotkeyKey : uint16_t {
  // Letters and digits of the main block.
  A = 1, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
  // Punctuation of the main block (US layout names).
  Backquote, Minus, Equal, BracketLeft, BracketRight, Backslash, Semicolon, Quote, Comma, Period, Slash,
  // Editing and navigation.
  Space, Enter, Tab, Backspace, Escape, Delete, Insert, Home, End, PageUp, PageDown,
  Up, Down, Left, Right,
  CapsLock, NumLock, ScrollLock, PrintScreen, Pause, ContextMenu,
  // Function keys.
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  F13, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23, F24,
  // Numeric keypad.
  Numpad0, Numpad1, Numpad2, Numpad3, Numpad4, Numpad5, Numpad6, Numpad7, Numpad8, Numpad9,
  NumpadAdd, NumpadSubtract, NumpadMultiply, NumpadDivide, NumpadDecimal, NumpadEnter, NumpadEqual,
  // Media and volume keys.
  AudioVolumeUp, AudioVolumeDown, AudioVolumeMute,
  MediaPlayPause, MediaStop, MediaTrackNext, MediaTrackPrevious,
};

// The key's canonical lower-case name ("a", "0", "space", "f9", "pageup", "`", ...).
const char* hotkey_key_name(HotkeyKey key);
// Looks a key name up, without regard to ASCII case; nullopt outside the vocabulary.
std::optional<HotkeyKey> lookup_hotkey_key(std::string_view name);

// A normal shortcut: a set of modifiers and exactly one main key.
struct ParsedHotkey {
  uint32_t modifiers = 0;  // HotkeyModifier bits
  HotkeyKey key = HotkeyKey::Space;
  // Computed from modifiers and key alone: equal combinations give equal ids, different ones
  // different ids.
  uint32_t id = 0;

  bool operator==(const ParsedHotkey&) const = default;
};

uint32_t hotkey_id(uint32_t modifiers, HotkeyKey key);

// Keys are numbered, across platforms, by the Windows virtual-key codes; the desktop layer maps
// them to its own key codes. These are the modifier keys' numbers.
enum VirtualKey : int32_t {
  kVkShift = 0x10,    // either Shift key
  kVkControl = 0x11,  // either Ctrl key
  kVkMenu = 0x12,     // either Alt key
  kVkLeftWin = 0x5B,
  kVkRightWin = 0x5C,
  kVkLeftShift = 0xA0,
  kVkRightShift = 0xA1,
  kVkLeftControl = 0xA2,
  kVkRightControl = 0xA3,
  kVkLeftMenu = 0xA4,
  kVkRightMenu = 0xA5,
};

// The key's virtual-key number; nullopt for the keys that have none (the keypad's Enter and
// equal sign share their number with other keys, so they cannot be told apart).
std::optional<int32_t> hotkey_virtual_key(HotkeyKey key);

// "control+shift+space (id 393260)": the combination and its id, for error texts.
std::string describe_hotkey(const ParsedHotkey& hotkey);

// Trims and lower-cases every part, drops empty parts, replaces aliases ("ctrl" -> "control",
// "win" -> "super", "return" -> "enter", ...) and joins the parts with "+", keeping their order
// and repetitions. An empty result fails with Hotkey "Shortcut cannot be empty".
Result<std::string> normalize_shortcut(std::string_view text);

// True when every part of the normalised text is a modifier name ("alt", "shift", "super",
// "control", "command", "cmdorctrl"); false also when the text cannot be normalised.
bool is_modifier_only_shortcut(std::string_view text);

// Normalises, then reads modifiers followed by one key. Errors are of kind Hotkey.
Result<ParsedHotkey> parse_hotkey(std::string_view text);

}  // namespace tavrin
