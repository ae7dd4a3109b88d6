// Key presses for the focused application sent through the XTest extension.
#include "platform/linux/xtest_key_injector.h"

#include "platform/linux/x11_keys.h"

#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace tavrin::platform {

XTestKeyInjector::XTestKeyInjector() {
  auto display = x11::open_display();
  if (!display) {
    unavailable_ = display.error().text();
    return;
  }
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display->get(), &event_base, &error_base, &major, &minor)) {
    unavailable_ = "the X server has no XTest extension";
    return;
  }
  display_ = std::move(*display);
}

KeySendResult XTestKeyInjector::send(std::span<const KeyRecord> records) {
  std::lock_guard lock(mutex_);
  if (!display_) return KeySendResult{0, BadImplementation};
  ::Display* d = display_.get();
  x11::take_errors(d);

  // Every keycode first: a record without a key on this keyboard stops the send before any
  // event goes out, so that no key is left down.
  std::vector<KeyCode> codes;
  for (const KeyRecord& record : records) {
    KeyCode code = 0;
    for (unsigned long keysym : x11::keysyms_for_virtual_key(record.virtual_key)) {
      if ((code = XKeysymToKeycode(d, keysym)) != 0) break;
    }
    if (code == 0) return KeySendResult{0, BadValue};
    codes.push_back(code);
  }
  uint32_t sent = 0;
  uint32_t last_error = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    const bool down = (records[i].flags & kKeyFlagUp) == 0;
    if (!XTestFakeKeyEvent(d, codes[i], down ? True : False, CurrentTime)) {
      last_error = BadImplementation;
      break;
    }
    ++sent;
  }
  XFlush(d);
  auto errors = x11::sync_and_take_errors(d);
  if (!errors.empty()) {
    // The server refused events: none of them counts as sent.
    return KeySendResult{0, static_cast<uint32_t>(errors.front().code)};
  }
  return KeySendResult{sent, last_error};
}

}  // namespace tavrin::platform
