#pragma once
// System-wide shortcuts and key states: registration of key combinations on a context of the
// calling thread, the press and release events of registered ones, and whether a key is down.
// Keys are virtual-key numbers (see records/shortcut_text.h); one thread uses an instance.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/error.h"

namespace tavrin::platform {

// A context that owns registrations (a hidden window on some systems). 0 is never a context.
using HotkeyWindow = uint64_t;

enum class HotkeyState : uint8_t { Pressed, Released };

struct HotkeyEvent {
  uint32_t id = 0;
  HotkeyState state = HotkeyState::Pressed;
  bool operator==(const HotkeyEvent&) const = default;
};

struct HotkeyFailure {
  enum class Kind : uint8_t {
    AlreadyRegistered,  // another program holds the combination
    NoKeyCode,          // the key cannot be produced on this system's keyboard
    System,             // any other failure; `text` says what happened
  };
  Kind kind = Kind::System;
  std::string text;
};

class HotkeySource {
 public:
  virtual ~HotkeySource() = default;

  // A new context; fails (kind Hotkey, with the system's text) when the system has none to give.
  virtual Result<HotkeyWindow> create_window() = 0;
  // Drops the context and every registration on it.
  virtual void destroy_window(HotkeyWindow window) = 0;

  // Registers the combination (HotkeyModifier bits and a virtual key) under `id`. Holding the
  // keys gives one Pressed; Released follows when the main key is up, whatever the modifiers do.
  virtual std::optional<HotkeyFailure> register_hotkey(HotkeyWindow window, uint32_t id, uint32_t modifiers,
                                                       int32_t virtual_key) = 0;
  virtual std::optional<HotkeyFailure> unregister_hotkey(HotkeyWindow window, uint32_t id) = 0;

  // Handles what the system sent since the last call, without waiting; this is where presses and
  // releases of registered combinations are noticed and queued.
  virtual void dispatch() = 0;
  // The oldest queued event of any id, or nothing when none is queued. Never waits.
  virtual std::optional<HotkeyEvent> next_event() = 0;

  // Blocks until the system has sent something for dispatch(), wake() was called, or `timeout`
  // has passed (without one: until one of the other two). A source with no system connection
  // to wait on waits on `timers`. A wake() that came before the wait ends it at once.
  virtual void wait(Timers& timers, std::optional<std::chrono::milliseconds> timeout) = 0;
  // Ends the current or the next wait(); the one call any thread may make.
  virtual void wake() = 0;
  // Whether a registered combination is held whose release is also read from the key states,
  // which only a dispatch() every tick notices.
  virtual bool watching_release() const { return false; }

  // Whether the key is down now. Side-independent numbers (Shift, Ctrl, Alt) mean either key.
  virtual bool key_down(int32_t virtual_key) = 0;

  // What users should read in the log about this session's shortcuts (no display to grab keys
  // on, a display reached only through a compatibility layer); nothing when all is well.
  virtual std::optional<std::string> session_warning() const { return std::nullopt; }
};

}  // namespace tavrin::platform
