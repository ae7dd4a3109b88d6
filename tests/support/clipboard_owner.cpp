// Another program's clipboard entry, served from a thread of the test.
#include "support/clipboard_owner.h"

#include <poll.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "support/x11_keyboard.h"

namespace tavrin::testing {

std::unique_ptr<ClipboardOwner> ClipboardOwner::start(std::vector<Form> forms, std::vector<std::string> listed_only,
                                                      std::string* error) {
  auto fail = [&](const char* why) -> std::unique_ptr<ClipboardOwner> {
    if (error) *error = why;
    return nullptr;
  };
  std::unique_ptr<ClipboardOwner> owner(new ClipboardOwner());
  owner->display_ = XOpenDisplay(nullptr);
  if (!owner->display_) return fail("cannot connect to the X server");
  Display* d = owner->display_;
  owner->forms_ = std::move(forms);
  owner->listed_only_ = std::move(listed_only);
  owner->window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  XSetSelectionOwner(d, clipboard, owner->window_, CurrentTime);
  XSync(d, False);
  if (!wait_until([&] { return XGetSelectionOwner(d, clipboard) == owner->window_; })) {
    return fail("the selection did not come to the test's owner");
  }
  owner->owns_ = true;
  owner->thread_ = std::thread([o = owner.get()] { o->loop(); });
  return owner;
}

ClipboardOwner::~ClipboardOwner() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (display_) XCloseDisplay(display_);
}

std::vector<std::string> ClipboardOwner::requested() const {
  std::lock_guard lock(mutex_);
  return requested_;
}

void ClipboardOwner::loop() {
  Display* d = display_;
  const Atom targets = XInternAtom(d, "TARGETS", False);
  while (!stop_) {
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == SelectionClear) owns_ = false;
      if (e.type != SelectionRequest) continue;
      const XSelectionRequestEvent& r = e.xselectionrequest;
      char* name = XGetAtomName(d, r.target);
      const std::string target = name ? name : "";
      if (name) XFree(name);
      {
        std::lock_guard lock(mutex_);
        requested_.push_back(target);
      }
      XSelectionEvent reply{};
      reply.type = SelectionNotify;
      reply.requestor = r.requestor;
      reply.selection = r.selection;
      reply.target = r.target;
      reply.time = r.time;
      reply.property = None;
      const Atom property = r.property != None ? r.property : r.target;
      if (r.target == targets) {
        std::vector<Atom> list = {targets};
        for (const Form& f : forms_) list.push_back(XInternAtom(d, f.target.c_str(), False));
        for (const std::string& t : listed_only_) list.push_back(XInternAtom(d, t.c_str(), False));
        XChangeProperty(d, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
        reply.property = property;
      } else {
        for (const Form& f : forms_) {
          if (f.target != target) continue;
          const Atom type = XInternAtom(d, (f.type.empty() ? f.target : f.type).c_str(), False);
          const size_t unit = f.format == 32 ? sizeof(long) : 1;
          XChangeProperty(d, r.requestor, property, type, f.format, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(f.data.data()), static_cast<int>(f.data.size() / unit));
          reply.property = property;
          break;
        }
      }
      XSendEvent(d, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
      XFlush(d);
    }
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, 20);
  }
}

}  // namespace tavrin::testing
