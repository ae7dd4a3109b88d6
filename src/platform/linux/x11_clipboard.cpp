// The X11 CLIPBOARD selection: the clipboard's own thread and connection, the requests handed
// to it, and the X events it reads.
#include "platform/linux/x11_clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include "platform/linux/x11_clipboard_impl.h"

namespace tavrin::platform {

X11Clipboard::Impl::Impl(Options o) : options(o) {
  auto opened = x11::open_display();
  if (!opened) {
    unavailable = opened.error().text();
    return;
  }
  display = std::move(*opened);
  ::Display* d = display.get();
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  window = XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask,
                         &attributes);
  const char* names[] = {"CLIPBOARD", "TARGETS", "TIMESTAMP", "UTF8_STRING", "TEXT", "text/plain;charset=utf-8",
                         "INCR", "TAVRIN_CLIPBOARD_TIME", "TAVRIN_CLIPBOARD_READ", "TAVRIN_CLIPBOARD_READ_1",
                         "TAVRIN_CLIPBOARD_READ_2", "TAVRIN_CLIPBOARD_READ_3"};
  constexpr int kNames = 8 + kReadProperties;
  static_assert(std::size(names) == kNames);
  Atom atoms[kNames];
  XInternAtoms(d, const_cast<char**>(names), kNames, False, atoms);
  clipboard = atoms[0];
  targets = atoms[1];
  timestamp = atoms[2];
  utf8 = atoms[3];
  text_atom = atoms[4];
  text_plain = atoms[5];
  incr = atoms[6];
  time_property = atoms[7];
  for (int i = 0; i < kReadProperties; ++i) read_properties[i] = atoms[8 + i];
  long max_request = XExtendedMaxRequestSize(d);
  if (max_request == 0) max_request = XMaxRequestSize(d);
  const size_t server_chunk = std::min<size_t>(static_cast<size_t>(max_request) * 4 - 1024, 256 * 1024);
  chunk = options.chunk_bytes != 0 ? options.chunk_bytes : server_chunk;
  if (pipe2(wake_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    unavailable = "cannot create the clipboard thread's wake-up pipe";
    display.reset();
    return;
  }
  XSync(d, False);
  x11::take_errors(d);
  thread = std::thread([this] { run(); });
}

X11Clipboard::Impl::~Impl() {
  if (thread.joinable()) {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    wake();
    thread.join();
  }
  for (int fd : wake_fds) {
    if (fd >= 0) close(fd);
  }
  if (display && window != None) XDestroyWindow(display.get(), window);
}

void X11Clipboard::Impl::wake() {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = write(wake_fds[1], &byte, 1);
}

Result<X11Clipboard::Impl::Reply> X11Clipboard::Impl::submit(Request request, std::chrono::milliseconds timeout) {
  auto future = request.done.get_future();
  {
    std::lock_guard lock(mutex);
    if (stopping) return to_clipboard_error(ClipboardFailure::Unknown, "the clipboard is shutting down");
    queue.push_back(std::move(request));
  }
  wake();
  if (future.wait_for(timeout) != std::future_status::ready) {
    return to_clipboard_error(ClipboardFailure::Occupied);
  }
  return future.get();
}

void X11Clipboard::Impl::run() {
  ::Display* d = display.get();
  const int x_fd = ConnectionNumber(d);
  while (true) {
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      handle(event);
    }
    {
      std::unique_lock lock(mutex);
      if (stopping) break;
      while (!queue.empty()) {
        Request request = std::move(queue.front());
        queue.pop_front();
        lock.unlock();
        accept(std::move(request));
        lock.lock();
      }
    }
    start_next();
    expire();
    x11::take_errors(d);  // a requestor that vanished mid-answer (BadWindow) is nobody's concern
    XFlush(d);
    if (XPending(d) > 0) continue;

    pollfd fds[2] = {{x_fd, POLLIN, 0}, {wake_fds[0], POLLIN, 0}};
    poll(fds, 2, next_timeout_ms());
    if (fds[1].revents & POLLIN) {
      char buf[64];
      while (read_wake(buf, sizeof buf) > 0) {
      }
    }
  }
  // Answer whatever is still waiting.
  auto fail = [](Request& r) {
    r.done.set_value(to_clipboard_error(ClipboardFailure::Unknown, "the clipboard is shutting down"));
  };
  if (read) fail(read->request);
  if (setting) fail(*setting);
  for (Request& r : waiting_reads) fail(r);
  for (Request& r : waiting_sets) fail(r);
  std::lock_guard lock(mutex);
  for (Request& r : queue) fail(r);
  queue.clear();
}

int X11Clipboard::Impl::next_timeout_ms() {
  std::optional<Clock::time_point> next;
  auto consider = [&](Clock::time_point t) {
    if (!next || t < *next) next = t;
  };
  if (read) consider(read->deadline);
  if (read && read->saving()) consider(read->save_deadline);
  if (setting) consider(set_deadline);
  for (const Transfer& t : transfers) consider(t.deadline);
  if (!next) return -1;  // nothing due: sleep until the X server or a request wakes us
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*next - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left + 1, 0, 1000));
}

void X11Clipboard::Impl::accept(Request request) {
  if (request.job == Job::Read || request.job == Job::Save) {
    waiting_reads.push_back(std::move(request));
  } else {
    waiting_sets.push_back(std::move(request));
  }
}

void X11Clipboard::Impl::start_next() {
  ::Display* d = display.get();
  if (!setting && !waiting_sets.empty()) {
    // A server time stamp for the ownership: a zero-length append gives a PropertyNotify.
    setting = std::move(waiting_sets.front());
    waiting_sets.pop_front();
    set_deadline = Clock::now() + kSetTimeout;
    XChangeProperty(d, window, time_property, XA_STRING, 8, PropModeAppend, nullptr, 0);
  }
  while (!read && !waiting_reads.empty()) {
    Read r;
    r.request = std::move(waiting_reads.front());
    waiting_reads.pop_front();
    if (XGetSelectionOwner(d, clipboard) == None) {
      r.request.done.set_value(to_clipboard_error(ClipboardFailure::ContentNotAvailable));
      continue;
    }
    const auto now = Clock::now();
    r.deadline = now + options.read_timeout;
    if (r.saving()) r.save_deadline = now + r.request.limits.time;
    r.plan = {targets};
    r.property = take_read_property();
    read = std::move(r);
    ask_for_target();
  }
}

void X11Clipboard::Impl::expire() {
  const auto now = Clock::now();
  if (read && read->saving() && now >= read->save_deadline) {
    finish_read(Reply{.text = {}, .contents = {.items = {}, .over_limit = true}});
  }
  if (read && now >= read->deadline) finish_read(to_clipboard_error(ClipboardFailure::Occupied));
  if (setting && now >= set_deadline) {
    setting->done.set_value(to_clipboard_error(ClipboardFailure::Unknown, kClipboardSetFailedDescription));
    setting.reset();
  }
  transfers.remove_if([&](const Transfer& t) { return now >= t.deadline; });
}

void X11Clipboard::Impl::handle(XEvent& event) {
  switch (event.type) {
    case SelectionRequest:
      answer(event.xselectionrequest);
      break;
    case SelectionClear:
      if (event.xselectionclear.selection == clipboard && event.xselectionclear.window == window) owned.clear();
      break;
    case SelectionNotify:
      if (read && event.xselection.requestor == window && event.xselection.selection == clipboard &&
          event.xselection.target == read->plan[read->step] &&
          (event.xselection.property == None || event.xselection.property == read->property)) {
        selection_arrived(event.xselection);
      }
      break;
    case PropertyNotify:
      property_changed(event.xproperty);
      break;
    default:
      break;
  }
}

void X11Clipboard::Impl::property_changed(const XPropertyEvent& event) {
  if (event.window == window) {
    if (event.atom == time_property && event.state == PropertyNewValue && setting) take_ownership(event.time);
    if (read && read->incremental && event.atom == read->property && event.state == PropertyNewValue) chunk_arrived();
    // Our own window may also be the reader of one of our INCR answers: go on below.
  }
  if (event.state == PropertyDelete) chunk_taken(event);
}

X11Clipboard::X11Clipboard() : X11Clipboard(Options{}) {}

X11Clipboard::X11Clipboard(Options options) : impl_(std::make_unique<Impl>(options)) {}

X11Clipboard::~X11Clipboard() = default;

const std::optional<std::string>& X11Clipboard::unavailable_reason() const { return impl_->unavailable; }

Result<std::string> X11Clipboard::get_text() {
  if (!impl_->display) return to_clipboard_error(ClipboardFailure::NotSupported);
  // The thread answers at the read's own deadline; the margin covers an INCR answer in progress.
  auto reply = impl_->submit({.job = Impl::Job::Read, .text = {}, .contents = {}, .limits = {}, .done = {}},
                             impl_->options.read_timeout * 2 + std::chrono::seconds(30));
  if (!reply) return reply.take_error();
  return std::move(reply->text);
}

Status X11Clipboard::set_text(std::string_view text) {
  if (!impl_->display) return to_clipboard_error(ClipboardFailure::NotSupported);
  auto done = impl_->submit(
      {.job = Impl::Job::Set, .text = std::string(text), .contents = {}, .limits = {}, .done = {}}, Impl::kSetTimeout * 2);
  if (!done) return done.take_error();
  return {};
}

Result<ClipboardContents> X11Clipboard::save_contents(const ClipboardSaveLimits& limits) {
  if (!impl_->display) return to_clipboard_error(ClipboardFailure::NotSupported);
  // The thread ends the save at its own time limit; the margin covers the form being read then.
  auto reply = impl_->submit({.job = Impl::Job::Save, .text = {}, .contents = {}, .limits = limits, .done = {}},
                             std::chrono::duration_cast<std::chrono::milliseconds>(limits.time) +
                                 impl_->options.read_timeout * 2 + std::chrono::seconds(30));
  if (!reply) return reply.take_error();
  return std::move(reply->contents);
}

Status X11Clipboard::restore_contents(const ClipboardContents& contents) {
  if (!impl_->display) return to_clipboard_error(ClipboardFailure::NotSupported);
  auto done = impl_->submit({.job = Impl::Job::Restore, .text = {}, .contents = contents, .limits = {}, .done = {}},
                            Impl::kSetTimeout * 2);
  if (!done) return done.take_error();
  return {};
}

}  // namespace tavrin::platform
