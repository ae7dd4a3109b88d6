#pragma once
// Shortcuts on X11: passive key grabs on the root window of a connection of our own, one grab
// per Caps Lock / Num Lock combination so that those never hide a press; key states read with
// the keyboard bitmap. Used by one thread (the shortcut watcher's) after creation; wake() is
// the exception. Waits block on the X connection and an eventfd, in real time.

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/hotkey_source.h"
#include "platform/linux/x11_display.h"

namespace tavrin::platform {

class X11HotkeySource final : public HotkeySource {
 public:
  // Connects to the display named by DISPLAY. Without one the source still works, but every
  // context creation fails with the reason and no key is ever down; unavailable_reason() says why.
  X11HotkeySource();
  ~X11HotkeySource() override;

  const std::optional<std::string>& unavailable_reason() const { return unavailable_; }

  Result<HotkeyWindow> create_window() override;
  void destroy_window(HotkeyWindow window) override;
  std::optional<HotkeyFailure> register_hotkey(HotkeyWindow window, uint32_t id, uint32_t modifiers,
                                               int32_t virtual_key) override;
  std::optional<HotkeyFailure> unregister_hotkey(HotkeyWindow window, uint32_t id) override;
  void dispatch() override;
  std::optional<HotkeyEvent> next_event() override;
  void wait(Timers& timers, std::optional<std::chrono::milliseconds> timeout) override;
  void wake() override;
  bool watching_release() const override { return !down_.empty(); }
  bool key_down(int32_t virtual_key) override;
  std::optional<std::string> session_warning() const override;

 private:
  struct Grab {
    HotkeyWindow window;
    uint32_t id;
    uint32_t modifiers;   // HotkeyModifier bits
    int32_t virtual_key;
    unsigned keycode;     // 0 while the keyboard has no key for it
  };
  struct Down {
    uint32_t id;
    unsigned keycode;
  };

  void read_modifier_masks();
  unsigned x_modifiers(uint32_t modifiers) const;
  std::vector<unsigned> lock_variants() const;
  unsigned keycode_for(int32_t virtual_key);
  // Grabs every lock variant; on failure none stays grabbed.
  std::optional<HotkeyFailure> grab(unsigned keycode, unsigned mask);
  void ungrab(unsigned keycode, unsigned mask);
  void keyboard_changed();
  void pressed(unsigned keycode, unsigned state);
  void released(unsigned keycode);
  void release_keys_that_are_up();
  bool keycode_down(const char keys[32], unsigned keycode) const;

  x11::DisplayPtr display_;
  int wake_fd_ = -1;  // eventfd written by wake()
  std::optional<std::string> unavailable_;
  unsigned long root_ = 0;
  bool detectable_repeat_ = false;
  unsigned alt_mask_ = 0, super_mask_ = 0, num_lock_mask_ = 0;
  HotkeyWindow next_window_ = 1;
  std::vector<HotkeyWindow> windows_;
  std::vector<Grab> grabs_;
  std::vector<Down> down_;
  std::deque<HotkeyEvent> events_;
  std::map<int32_t, std::vector<unsigned>> state_keycodes_;  // virtual key -> keycodes, for key_down
};

}  // namespace tavrin::platform
