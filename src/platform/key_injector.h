#pragma once
// Synthetic key presses sent to the focused application: the paste shortcut as four portable
// key records (virtual key and flags), sent in one call. The X11 implementation maps them to
// XTest events; FakeKeyInjector serves the tests.

#include <array>
#include <cstdint>
#include <span>

namespace tavrin::platform {

inline constexpr uint16_t kVirtualKeyControl = 0x11;
inline constexpr uint16_t kVirtualKeyV = 0x56;
inline constexpr uint32_t kKeyFlagDown = 0;
inline constexpr uint32_t kKeyFlagUp = 2;

// One key event: scan code, time and extra information are always 0 and not carried.
struct KeyRecord {
  uint16_t virtual_key = 0;
  uint32_t flags = kKeyFlagDown;
  bool operator==(const KeyRecord&) const = default;
};

// Ctrl down, V down, V up, Ctrl up.
inline constexpr std::array<KeyRecord, 4> kPasteKeys = {{
    {kVirtualKeyControl, kKeyFlagDown},
    {kVirtualKeyV, kKeyFlagDown},
    {kVirtualKeyV, kKeyFlagUp},
    {kVirtualKeyControl, kKeyFlagUp},
}};

// How one send went: the number of records that went out, and the system's error number of the
// last failure (0 when there was none).
struct KeySendResult {
  uint32_t sent = 0;
  uint32_t last_error = 0;
  bool operator==(const KeySendResult&) const = default;
};

class KeyInjector {
 public:
  virtual ~KeyInjector() = default;
  // Sends the records in order, in one call; examines or changes no other key's state.
  virtual KeySendResult send(std::span<const KeyRecord> records) = 0;
};

}  // namespace tavrin::platform
