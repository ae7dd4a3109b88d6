#pragma once
// The X11 CLIPBOARD selection as the paste needs it. A thread of its own, with its own
// connection and an unmapped window, owns the selection and answers other programs' requests
// (TARGETS, UTF8_STRING, STRING, TEXT, text/plain;charset=utf-8 for a text; every saved form for
// a restored entry; large answers in INCR chunks) until another program takes it over; reads go
// through that same thread, so reading while we own the selection is served by our own
// answers, not blocked by them. Independent of GTK.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/clipboard.h"

namespace tavrin::platform {

class X11Clipboard final : public Clipboard {
 public:
  struct Options {
    // Texts longer than this go out in INCR chunks of this size; 0 takes the server's request limit.
    size_t chunk_bytes = 0;
    // A read whose owner does not answer within this (for each INCR chunk too, and for each form
    // of a save) fails as held by another party.
    std::chrono::milliseconds read_timeout{1000};
  };

  // Connects to the display named by DISPLAY and starts the thread. Without a display every
  // operation fails as not supported; unavailable_reason() says why.
  X11Clipboard();
  explicit X11Clipboard(Options options);
  ~X11Clipboard() override;
  X11Clipboard(const X11Clipboard&) = delete;
  X11Clipboard& operator=(const X11Clipboard&) = delete;

  const std::optional<std::string>& unavailable_reason() const;

  Result<std::string> get_text() override;
  Status set_text(std::string_view text) override;
  Result<ClipboardContents> save_contents(const ClipboardSaveLimits& limits) override;
  Status restore_contents(const ClipboardContents& contents) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavrin::platform
