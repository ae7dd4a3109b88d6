#pragma once
// Connections of our own to the X server: opening one, catching the errors of its requests
// (process-wide handler, errors of other connections go on to the handler found before), and
// telling whether the session offers X11 at all. No X11 header leaks out of here.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

struct _XDisplay;

namespace tavrin::platform::x11 {

using Display = ::_XDisplay;

struct DisplayCloser {
  void operator()(Display* display) const;
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Why this session has no usable X11 display for shortcuts and pasting, or nothing when DISPLAY
// names one: not set at all, or a native Wayland session without XWayland.
std::optional<std::string> session_problem();

// True when the session is Wayland and X11 is only there through XWayland: the server then sees
// keys only while one of its own windows has the focus.
bool is_xwayland_session();

// Opens a new connection to the display named by DISPLAY, with its errors caught (see
// take_errors). The error text tells why it could not.
Result<DisplayPtr> open_display();

struct XError {
  int code = 0;          // the X error code (BadAccess is 10)
  int request_code = 0;  // the major opcode of the failed request
  std::string text;      // "BadAccess (attempt to access private resource denied) (os error 10)"
};

// Waits until the server has handled every request sent so far, then returns the errors they
// caused on this connection since the last call.
std::vector<XError> sync_and_take_errors(Display* display);
// The errors caught so far, without waiting for the server.
std::vector<XError> take_errors(Display* display);

}  // namespace tavrin::platform::x11
