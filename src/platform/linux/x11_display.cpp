// Our own X server connections and the catching of their request errors.
#include "platform/linux/x11_display.h"

#include <cstdlib>
#include <fmt/format.h>
#include <map>
#include <mutex>

#include <X11/Xlib.h>
#include <X11/Xlibint.h>

namespace tavrin::platform::x11 {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<::Display*, std::vector<XError>> errors;  // connections of ours, with their caught errors
  XErrorHandler previous = nullptr;
};

Registry& registry() {
  static Registry* r = new Registry;  // used by the handler until the process ends
  return *r;
}

int handle_error(::Display* display, XErrorEvent* event) {
  Registry& r = registry();
  XErrorHandler previous = nullptr;
  {
    std::lock_guard lock(r.mutex);
    auto it = r.errors.find(display);
    if (it != r.errors.end()) {
      char message[256] = {0};
      XGetErrorText(display, event->error_code, message, sizeof message - 1);
      it->second.push_back(XError{event->error_code, event->request_code,
                                  fmt::format("{} (os error {})", message, static_cast<int>(event->error_code))});
      return 0;
    }
    previous = r.previous;
  }
  return previous != nullptr ? previous(display, event) : 0;
}

// The connection's own error hook: Xlib gives it every error it reads while waiting for a reply
// (as XSync does) before any process-wide handler, so no other library's handler, set at any
// moment from any thread, can take these errors from us. The text is filled in later, outside Xlib.
int hook_error(::Display* display, xError* error, XExtCodes*, int* ret_code) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.errors.find(display);
  if (it == r.errors.end()) return False;
  it->second.push_back(XError{error->errorCode, error->majorCode, {}});
  *ret_code = 0;
  return True;
}

void install_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    XErrorHandler before = XSetErrorHandler(handle_error);
    std::lock_guard lock(registry().mutex);
    registry().previous = before == handle_error ? nullptr : before;
  });
}

// A library opened later (the toolkit's own X connection) may set its handler over ours, which
// would swallow the errors we wait for: take the front place again, passing it what is not ours.
void reclaim_handler() {
  std::lock_guard lock(registry().mutex);
  XErrorHandler current = XSetErrorHandler(handle_error);
  if (current != handle_error) registry().previous = current;
}

bool env_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

void DisplayCloser::operator()(Display* display) const {
  if (display == nullptr) return;
  // Errors of requests still on their way arrive here, while they are still ours to catch.
  reclaim_handler();
  XSync(display, False);
  {
    std::lock_guard lock(registry().mutex);
    registry().errors.erase(display);
  }
  XCloseDisplay(display);
}

std::optional<std::string> session_problem() {
  if (env_set("DISPLAY")) return std::nullopt;
  const char* session = std::getenv("XDG_SESSION_TYPE");
  if (env_set("WAYLAND_DISPLAY") || (session != nullptr && std::string_view(session) == "wayland")) {
    return "native Wayland session without XWayland (DISPLAY is not set); global shortcuts and pasting "
           "need an X11 session or XWayland";
  }
  return "no X11 display (DISPLAY is not set); global shortcuts and pasting need an X11 session or XWayland";
}

bool is_xwayland_session() {
  const char* session = std::getenv("XDG_SESSION_TYPE");
  return env_set("DISPLAY") &&
         (env_set("WAYLAND_DISPLAY") || (session != nullptr && std::string_view(session) == "wayland"));
}

Result<DisplayPtr> open_display() {
  if (auto problem = session_problem()) return AppError::other(*problem);
  install_handler();
  ::Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    return AppError::other(fmt::format("cannot open the X11 display \"{}\"", std::getenv("DISPLAY")));
  }
  {
    std::lock_guard lock(registry().mutex);
    registry().errors[display];
  }
  if (XExtCodes* codes = XAddExtension(display)) XESetError(display, codes->extension, hook_error);
  return DisplayPtr(display);
}

std::vector<XError> take_errors(Display* display) {
  std::vector<XError> errors;
  {
    std::lock_guard lock(registry().mutex);
    auto it = registry().errors.find(display);
    if (it == registry().errors.end()) return {};
    errors = std::exchange(it->second, {});
  }
  for (XError& e : errors) {
    if (!e.text.empty()) continue;
    char message[256] = {0};
    XGetErrorText(display, e.code, message, sizeof message - 1);
    e.text = fmt::format("{} (os error {})", message, e.code);
  }
  return errors;
}

std::vector<XError> sync_and_take_errors(Display* display) {
  reclaim_handler();
  XSync(display, False);
  return take_errors(display);
}

}  // namespace tavrin::platform::x11
