// Shortcuts on X11: passive key grabs on the root window and the key events they bring.
#include "platform/linux/x11_hotkey_source.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fmt/format.h>

#include "platform/linux/x11_keys.h"
#include "records/shortcut_text.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace tavrin::platform {

namespace {

// Keycodes whose first keysym is `keysym`, the server's preferred one first.
std::vector<unsigned> keycodes_of(::Display* display, KeySym keysym) {
  std::vector<unsigned> out;
  if (KeyCode preferred = XKeysymToKeycode(display, keysym); preferred != 0) out.push_back(preferred);
  int min_code = 0, max_code = 0;
  XDisplayKeycodes(display, &min_code, &max_code);
  for (int code = min_code; code <= max_code; ++code) {
    if (XkbKeycodeToKeysym(display, static_cast<KeyCode>(code), 0, 0) == keysym &&
        std::find(out.begin(), out.end(), static_cast<unsigned>(code)) == out.end()) {
      out.push_back(static_cast<unsigned>(code));
    }
  }
  return out;
}

}  // namespace

X11HotkeySource::X11HotkeySource() {
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  auto display = x11::open_display();
  if (!display) {
    unavailable_ = display.error().text();
    return;
  }
  display_ = std::move(*display);
  ::Display* d = display_.get();
  root_ = DefaultRootWindow(d);
  Bool supported = False;
  XkbSetDetectableAutoRepeat(d, True, &supported);
  detectable_repeat_ = supported == True;
  read_modifier_masks();
  XSelectInput(d, root_, NoEventMask);
  XFlush(d);
}

X11HotkeySource::~X11HotkeySource() {
  if (wake_fd_ >= 0) ::close(wake_fd_);
  if (!display_) return;
  for (const Grab& g : grabs_) {
    if (g.keycode != 0) ungrab(g.keycode, x_modifiers(g.modifiers));
  }
  XSync(display_.get(), False);
}

void X11HotkeySource::read_modifier_masks() {
  ::Display* d = display_.get();
  alt_mask_ = super_mask_ = num_lock_mask_ = 0;
  if (XModifierKeymap* map = XGetModifierMapping(d)) {
    for (int mod = 0; mod < 8; ++mod) {
      for (int k = 0; k < map->max_keypermod; ++k) {
        KeyCode code = map->modifiermap[mod * map->max_keypermod + k];
        if (code == 0) continue;
        for (int level = 0; level < 2; ++level) {
          KeySym sym = XkbKeycodeToKeysym(d, code, 0, level);
          const unsigned mask = 1u << mod;
          if (sym == XK_Alt_L || sym == XK_Alt_R || sym == XK_Meta_L || sym == XK_Meta_R) {
            if (alt_mask_ == 0) alt_mask_ = mask;
          } else if (sym == XK_Super_L || sym == XK_Super_R) {
            if (super_mask_ == 0) super_mask_ = mask;
          } else if (sym == XK_Num_Lock) {
            if (num_lock_mask_ == 0) num_lock_mask_ = mask;
          }
        }
      }
    }
    XFreeModifiermap(map);
  }
  if (alt_mask_ == 0) alt_mask_ = Mod1Mask;
  if (super_mask_ == 0) super_mask_ = Mod4Mask;
  if (num_lock_mask_ == 0) num_lock_mask_ = Mod2Mask;
}

unsigned X11HotkeySource::x_modifiers(uint32_t modifiers) const {
  unsigned mask = 0;
  if (modifiers & kModAlt) mask |= alt_mask_;
  if (modifiers & kModControl) mask |= ControlMask;
  if (modifiers & kModShift) mask |= ShiftMask;
  if (modifiers & kModSuper) mask |= super_mask_;
  return mask;
}

std::vector<unsigned> X11HotkeySource::lock_variants() const {
  return {0u, static_cast<unsigned>(LockMask), num_lock_mask_, LockMask | num_lock_mask_};
}

unsigned X11HotkeySource::keycode_for(int32_t virtual_key) {
  for (unsigned long keysym : x11::keysyms_for_virtual_key(virtual_key)) {
    if (KeyCode code = XKeysymToKeycode(display_.get(), keysym); code != 0) return code;
  }
  return 0;
}

std::optional<HotkeyFailure> X11HotkeySource::grab(unsigned keycode, unsigned mask) {
  ::Display* d = display_.get();
  x11::take_errors(d);  // nothing earlier counts against this grab
  for (unsigned variant : lock_variants()) {
    XGrabKey(d, static_cast<int>(keycode), mask | variant, root_, False, GrabModeAsync, GrabModeAsync);
  }
  auto errors = x11::sync_and_take_errors(d);
  if (errors.empty()) return std::nullopt;
  ungrab(keycode, mask);  // releases only what this connection got
  x11::sync_and_take_errors(d);
  for (const auto& e : errors) {
    if (e.code == BadAccess) return HotkeyFailure{HotkeyFailure::Kind::AlreadyRegistered, e.text};
  }
  return HotkeyFailure{HotkeyFailure::Kind::System, errors.front().text};
}

void X11HotkeySource::ungrab(unsigned keycode, unsigned mask) {
  for (unsigned variant : lock_variants()) {
    XUngrabKey(display_.get(), static_cast<int>(keycode), mask | variant, root_);
  }
}

Result<HotkeyWindow> X11HotkeySource::create_window() {
  if (!display_) return AppError::hotkey(*unavailable_);
  HotkeyWindow w = next_window_++;
  windows_.push_back(w);
  return w;
}

void X11HotkeySource::destroy_window(HotkeyWindow window) {
  if (!display_) return;
  for (const Grab& g : grabs_) {
    if (g.window == window && g.keycode != 0) ungrab(g.keycode, x_modifiers(g.modifiers));
  }
  std::erase_if(down_, [&](const Down& down) {
    return std::any_of(grabs_.begin(), grabs_.end(),
                       [&](const Grab& g) { return g.window == window && g.id == down.id; });
  });
  std::erase_if(grabs_, [window](const Grab& g) { return g.window == window; });
  std::erase(windows_, window);
  x11::sync_and_take_errors(display_.get());
}

std::optional<HotkeyFailure> X11HotkeySource::register_hotkey(HotkeyWindow window, uint32_t id, uint32_t modifiers,
                                                              int32_t virtual_key) {
  if (!display_) return HotkeyFailure{HotkeyFailure::Kind::System, *unavailable_};
  if (std::find(windows_.begin(), windows_.end(), window) == windows_.end()) {
    return HotkeyFailure{HotkeyFailure::Kind::System, "no such shortcut context"};
  }
  const unsigned keycode = keycode_for(virtual_key);
  if (keycode == 0) return HotkeyFailure{HotkeyFailure::Kind::NoKeyCode, {}};
  auto existing = std::find_if(grabs_.begin(), grabs_.end(),
                               [&](const Grab& g) { return g.window == window && g.id == id; });
  if (existing != grabs_.end()) {
    if (existing->keycode != 0) ungrab(existing->keycode, x_modifiers(existing->modifiers));
    grabs_.erase(existing);
  }
  if (auto failure = grab(keycode, x_modifiers(modifiers))) return failure;
  grabs_.push_back(Grab{window, id, modifiers, virtual_key, keycode});
  return std::nullopt;
}

std::optional<HotkeyFailure> X11HotkeySource::unregister_hotkey(HotkeyWindow window, uint32_t id) {
  if (!display_) return HotkeyFailure{HotkeyFailure::Kind::System, *unavailable_};
  auto it = std::find_if(grabs_.begin(), grabs_.end(), [&](const Grab& g) { return g.window == window && g.id == id; });
  if (it == grabs_.end()) return HotkeyFailure{HotkeyFailure::Kind::System, "the shortcut is not registered"};
  if (it->keycode != 0) ungrab(it->keycode, x_modifiers(it->modifiers));
  auto errors = x11::sync_and_take_errors(display_.get());
  grabs_.erase(it);
  std::erase_if(down_, [id](const Down& d) { return d.id == id; });
  if (!errors.empty()) return HotkeyFailure{HotkeyFailure::Kind::System, errors.front().text};
  return std::nullopt;
}

void X11HotkeySource::keyboard_changed() {
  ::Display* d = display_.get();
  for (const Grab& g : grabs_) {
    if (g.keycode != 0) ungrab(g.keycode, x_modifiers(g.modifiers));
  }
  read_modifier_masks();
  state_keycodes_.clear();
  down_.clear();
  for (Grab& g : grabs_) {
    g.keycode = keycode_for(g.virtual_key);
    // A combination that can no longer be grabbed stays inactive until the keyboard changes again.
    if (g.keycode != 0 && grab(g.keycode, x_modifiers(g.modifiers))) g.keycode = 0;
  }
  x11::sync_and_take_errors(d);
}

void X11HotkeySource::pressed(unsigned keycode, unsigned state) {
  const unsigned relevant = ShiftMask | ControlMask | alt_mask_ | super_mask_;
  for (const Grab& g : grabs_) {
    if (g.keycode != keycode || x_modifiers(g.modifiers) != (state & relevant)) continue;
    const bool already = std::any_of(down_.begin(), down_.end(), [&](const Down& d) { return d.id == g.id; });
    if (already) return;  // held: no further presses
    down_.push_back(Down{g.id, keycode});
    events_.push_back({g.id, HotkeyState::Pressed});
    return;
  }
}

void X11HotkeySource::released(unsigned keycode) {
  for (auto it = down_.begin(); it != down_.end();) {
    if (it->keycode == keycode) {
      events_.push_back({it->id, HotkeyState::Released});
      it = down_.erase(it);
    } else {
      ++it;
    }
  }
}

bool X11HotkeySource::keycode_down(const char keys[32], unsigned keycode) const {
  return keycode < 256 && (static_cast<unsigned char>(keys[keycode / 8]) & (1u << (keycode % 8))) != 0;
}

void X11HotkeySource::release_keys_that_are_up() {
  if (down_.empty()) return;
  char keys[32] = {0};
  XQueryKeymap(display_.get(), keys);
  for (auto it = down_.begin(); it != down_.end();) {
    if (!keycode_down(keys, it->keycode)) {
      events_.push_back({it->id, HotkeyState::Released});
      it = down_.erase(it);
    } else {
      ++it;
    }
  }
}

void X11HotkeySource::dispatch() {
  if (!display_) return;
  ::Display* d = display_.get();
  while (XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    switch (event.type) {
      case KeyPress:
        pressed(event.xkey.keycode, event.xkey.state);
        break;
      case KeyRelease:
        if (!detectable_repeat_ && XEventsQueued(d, QueuedAfterReading) > 0) {
          // Without detectable repeat a held key sends release/press pairs with one time stamp.
          XEvent next;
          XPeekEvent(d, &next);
          if (next.type == KeyPress && next.xkey.keycode == event.xkey.keycode && next.xkey.time == event.xkey.time) {
            XNextEvent(d, &next);
            break;
          }
        }
        released(event.xkey.keycode);
        break;
      case MappingNotify:
        XRefreshKeyboardMapping(&event.xmapping);
        if (event.xmapping.request != MappingPointer) keyboard_changed();
        break;
      default:
        break;
    }
  }
  release_keys_that_are_up();
  x11::take_errors(d);  // late errors of requests nobody waits for
}

void X11HotkeySource::wait(Timers&, std::optional<std::chrono::milliseconds> timeout) {
  pollfd fds[2];
  nfds_t count = 0;
  if (wake_fd_ >= 0) fds[count++] = pollfd{wake_fd_, POLLIN, 0};
  if (display_) {
    // Events Xlib has already read would never show on the socket.
    if (XPending(display_.get()) > 0) return;
    fds[count++] = pollfd{ConnectionNumber(display_.get()), POLLIN, 0};
  }
  int ms = timeout ? static_cast<int>(std::clamp<int64_t>(timeout->count(), 0, INT32_MAX)) : -1;
  if (wake_fd_ < 0 && (ms < 0 || ms > 20)) ms = 20;  // nothing could end the wait: tick instead
  int ready = 0;
  do {
    ready = ::poll(fds, count, ms);
  } while (ready < 0 && errno == EINTR && ms < 0);
  if (wake_fd_ >= 0 && ready > 0 && (fds[0].revents & POLLIN) != 0) {
    uint64_t value = 0;
    (void)!::read(wake_fd_, &value, sizeof value);
  }
}

void X11HotkeySource::wake() {
  if (wake_fd_ < 0) return;
  const uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
}

std::optional<std::string> X11HotkeySource::session_warning() const {
  if (unavailable_) return "Global shortcut unavailable: " + *unavailable_;
  if (x11::is_xwayland_session()) {
    return std::string("Wayland session: the global shortcut reaches Tavrin through XWayland, which usually passes keys on "
                       "only while an X11 window has the keyboard focus");
  }
  return std::nullopt;
}

std::optional<HotkeyEvent> X11HotkeySource::next_event() {
  if (events_.empty()) return std::nullopt;
  HotkeyEvent e = events_.front();
  events_.pop_front();
  return e;
}

bool X11HotkeySource::key_down(int32_t virtual_key) {
  if (!display_) return false;
  auto it = state_keycodes_.find(virtual_key);
  if (it == state_keycodes_.end()) {
    std::vector<unsigned> codes;
    for (unsigned long keysym : x11::keysyms_for_virtual_key(virtual_key)) {
      for (unsigned code : keycodes_of(display_.get(), keysym)) codes.push_back(code);
    }
    it = state_keycodes_.emplace(virtual_key, std::move(codes)).first;
  }
  if (it->second.empty()) return false;
  char keys[32] = {0};
  XQueryKeymap(display_.get(), keys);
  return std::any_of(it->second.begin(), it->second.end(),
                     [&](unsigned code) { return keycode_down(keys, code); });
}

}  // namespace tavrin::platform
