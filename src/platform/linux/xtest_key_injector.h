#pragma once
// Key presses for the focused application through the XTest extension, on a connection of its
// own. Safe to call from any thread (one send at a time).

#include <mutex>
#include <optional>
#include <string>

#include "platform/key_injector.h"
#include "platform/linux/x11_display.h"

namespace tavrin::platform {

class XTestKeyInjector final : public KeyInjector {
 public:
  // Connects to the display named by DISPLAY; without one (or without XTest) nothing is sent.
  XTestKeyInjector();

  const std::optional<std::string>& unavailable_reason() const { return unavailable_; }

  // Sends each record as one XTest key event and flushes. `sent` counts the events the server
  // accepted; `last_error` is the X error code of the first that failed (BadImplementation when
  // there is no display or no XTest).
  KeySendResult send(std::span<const KeyRecord> records) override;

 private:
  std::mutex mutex_;
  x11::DisplayPtr display_;
  std::optional<std::string> unavailable_;
};

}  // namespace tavrin::platform
