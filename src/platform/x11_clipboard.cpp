// The X11 CLIPBOARD selection: serving our text, reading others' and restoring the user's.
#include "platform/x11_clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <deque>
#include <future>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "app/utf8.h"
#include "platform/x11_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

namespace tavrin::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kSetTimeout{1000};
constexpr std::chrono::milliseconds kTransferStall{5000};  // an INCR reader that stops asking

// UTF-8 to ISO 8859-1 for the STRING target; characters beyond it become '?'.
std::string to_latin1(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
    if (len == 2 && i + 1 < utf8.size()) {
      const uint32_t cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
      out += cp <= 0xFF ? static_cast<char>(cp) : '?';
    } else {
      out += len == 1 ? static_cast<char>(c) : '?';
    }
    i += len;
  }
  return out;
}

std::string from_latin1(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (char ch : latin1) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

struct X11Clipboard::Impl {
  enum class Job { Read, Set };
  struct Request {
    Job job;
    std::string text;  // Set
    std::promise<Result<std::string>> done;  // Set answers an empty text on success
  };

  // One read on its way: which target is being asked, and the chunks of an INCR answer.
  struct Read {
    Request request{Job::Read, {}, {}};
    std::vector<Atom> plan;  // what to ask for, in order: TARGETS first, then text targets
    size_t step = 0;
    bool incremental = false;
    std::string data;
    Atom type = None;
    Clock::time_point deadline;
  };

  // One INCR answer to another program.
  struct Transfer {
    Window requestor;
    Atom property;
    Atom type;
    std::shared_ptr<const std::string> data;
    size_t offset = 0;
    bool finished = false;  // the closing empty chunk has been written
    Clock::time_point deadline;
  };

  Options options;
  std::optional<std::string> unavailable;
  x11::DisplayPtr display;
  Window window = None;
  int wake_fds[2] = {-1, -1};
  std::thread thread;

  std::mutex mutex;
  std::deque<Request> queue;
  bool stopping = false;

  // Thread state.
  Atom clipboard = None, targets = None, timestamp = None, utf8 = None, text_atom = None, text_plain = None,
       incr = None, read_property = None, time_property = None;
  std::shared_ptr<const std::string> owned;  // the text we serve while we own the selection
  Time owned_since = CurrentTime;
  std::optional<Read> read;
  std::optional<Request> setting;  // waits for a server time stamp
  Clock::time_point set_deadline;
  std::list<Transfer> transfers;
  size_t chunk = 0;

  explicit Impl(Options o) : options(o) {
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
                           "INCR",      "TAVRIN_CLIPBOARD_READ", "TAVRIN_CLIPBOARD_TIME"};
    Atom atoms[9];
    XInternAtoms(d, const_cast<char**>(names), 9, False, atoms);
    clipboard = atoms[0];
    targets = atoms[1];
    timestamp = atoms[2];
    utf8 = atoms[3];
    text_atom = atoms[4];
    text_plain = atoms[5];
    incr = atoms[6];
    read_property = atoms[7];
    time_property = atoms[8];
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

  ~Impl() {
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

  void wake() {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(wake_fds[1], &byte, 1);
  }

  Result<std::string> submit(Job job, std::string text, std::chrono::milliseconds timeout) {
    Request request{job, std::move(text), {}};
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

  // --- the thread -----------------------------------------------------------------------

  void run() {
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
    std::lock_guard lock(mutex);
    for (Request& r : queue) fail(r);
    queue.clear();
  }

  ssize_t read_wake(char* buf, size_t size) { return ::read(wake_fds[0], buf, size); }

  int next_timeout_ms() {
    std::optional<Clock::time_point> next;
    auto consider = [&](Clock::time_point t) {
      if (!next || t < *next) next = t;
    };
    if (read) consider(read->deadline);
    if (setting) consider(set_deadline);
    for (const Transfer& t : transfers) consider(t.deadline);
    if (!next) return -1;  // nothing due: sleep until the X server or a request wakes us
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*next - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left + 1, 0, 1000));
  }

  std::deque<Request> waiting_reads, waiting_sets;

  void accept(Request request) {
    if (request.job == Job::Read) {
      waiting_reads.push_back(std::move(request));
    } else {
      waiting_sets.push_back(std::move(request));
    }
  }

  void start_next() {
    ::Display* d = display.get();
    if (!setting && !waiting_sets.empty()) {
      // A server time stamp for the ownership: a zero-length append gives a PropertyNotify.
      setting = std::move(waiting_sets.front());
      waiting_sets.pop_front();
      set_deadline = Clock::now() + kSetTimeout;
      XChangeProperty(d, window, time_property, XA_STRING, 8, PropModeAppend, nullptr, 0);
    }
    if (!read && !waiting_reads.empty()) {
      Read r;
      r.request = std::move(waiting_reads.front());
      waiting_reads.pop_front();
      if (XGetSelectionOwner(d, clipboard) == None) {
        r.request.done.set_value(to_clipboard_error(ClipboardFailure::ContentNotAvailable));
        return start_next();
      }
      r.deadline = Clock::now() + options.read_timeout;
      r.plan = {targets};
      read = std::move(r);
      ask_for_target();
    }
  }

  bool is_text_type(Atom type) const { return type == utf8 || type == text_plain || type == XA_STRING; }

  void ask_for_target() {
    XDeleteProperty(display.get(), window, read_property);
    XConvertSelection(display.get(), clipboard, read->plan[read->step], read_property, window, CurrentTime);
  }

  // The owner's list of targets decides what to ask for; an owner without that list is asked
  // for UTF-8 text, then Latin-1 text.
  void plan_from_targets(const std::vector<Atom>* offered) {
    read->plan.clear();
    read->step = 0;
    if (offered == nullptr) {
      read->plan = {utf8, XA_STRING};
    } else {
      for (Atom wanted : {utf8, text_plain, XA_STRING}) {
        if (std::find(offered->begin(), offered->end(), wanted) != offered->end()) read->plan.push_back(wanted);
      }
    }
    if (read->plan.empty()) {
      finish_read(to_clipboard_error(ClipboardFailure::ContentNotAvailable));
      return;
    }
    ask_for_target();
  }

  void finish_read(Result<std::string> result) {
    read->request.done.set_value(std::move(result));
    read.reset();
    XDeleteProperty(display.get(), window, read_property);
  }

  void expire() {
    const auto now = Clock::now();
    if (read && now >= read->deadline) finish_read(to_clipboard_error(ClipboardFailure::Occupied));
    if (setting && now >= set_deadline) {
      setting->done.set_value(to_clipboard_error(ClipboardFailure::Unknown, kClipboardSetFailedDescription));
      setting.reset();
    }
    transfers.remove_if([&](const Transfer& t) { return now >= t.deadline; });
  }

  void handle(XEvent& event) {
    switch (event.type) {
      case SelectionRequest:
        answer(event.xselectionrequest);
        break;
      case SelectionClear:
        if (event.xselectionclear.selection == clipboard && event.xselectionclear.window == window) owned.reset();
        break;
      case SelectionNotify:
        if (read && event.xselection.requestor == window && event.xselection.selection == clipboard) selection_arrived(event.xselection);
        break;
      case PropertyNotify:
        property_changed(event.xproperty);
        break;
      default:
        break;
    }
  }

  // --- reading -------------------------------------------------------------------------

  // The list of atoms in the property (a TARGETS answer), deleted after reading.
  bool take_atoms(std::vector<Atom>& out) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display.get(), window, read_property, 0, 4096, True, AnyPropertyType, &type, &format,
                           &items, &after, &data) != Success) {
      return false;
    }
    const bool ok = type != None && format == 32;
    if (ok) out.assign(reinterpret_cast<Atom*>(data), reinterpret_cast<Atom*>(data) + items);
    if (data) XFree(data);
    return ok;
  }

  // The whole property, deleted after reading; false when there is none.
  bool take_property(Atom& type, int& format, std::string& bytes, unsigned long& first_long) {
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display.get(), window, read_property, 0, LONG_MAX / 4, True, AnyPropertyType, &type,
                           &format, &items, &after, &data) != Success ||
        type == None) {
      if (data) XFree(data);
      return false;
    }
    first_long = 0;
    if (format == 8) {
      bytes.assign(reinterpret_cast<const char*>(data), items);
    } else if (format == 32 && items > 0) {
      first_long = reinterpret_cast<unsigned long*>(data)[0];
    }
    XFree(data);
    return true;
  }

  void selection_arrived(const XSelectionEvent& event) {
    const bool asked_targets = read->plan[read->step] == targets;
    if (event.property == None) {
      if (asked_targets) return plan_from_targets(nullptr);
      // The owner refused this target: ask for the next one, or give up.
      if (++read->step < read->plan.size()) return ask_for_target();
      finish_read(to_clipboard_error(ClipboardFailure::ContentNotAvailable));
      return;
    }
    if (asked_targets) {
      std::vector<Atom> offered;
      if (!take_atoms(offered)) return plan_from_targets(nullptr);
      return plan_from_targets(&offered);
    }
    Atom type = None;
    int format = 0;
    std::string bytes;
    unsigned long first = 0;
    if (!take_property(type, format, bytes, first)) {
      finish_read(to_clipboard_error(ClipboardFailure::ContentNotAvailable));
      return;
    }
    if (type == incr) {
      read->incremental = true;
      read->data.reserve(std::min<unsigned long>(first, 64ul << 20));
      read->deadline = Clock::now() + options.read_timeout;
      return;  // the deletion above asked for the first chunk
    }
    read->type = type;
    complete(std::move(bytes), format);
  }

  void complete(std::string bytes, int format) {
    if (format != 8 || !is_text_type(read->type)) {
      finish_read(to_clipboard_error(ClipboardFailure::ContentNotAvailable));
      return;
    }
    if (read->type == XA_STRING) {
      finish_read(from_latin1(bytes));
      return;
    }
    if (!is_valid_utf8(bytes)) {
      finish_read(to_clipboard_error(ClipboardFailure::ConversionFailure));
      return;
    }
    finish_read(std::move(bytes));
  }

  void property_changed(const XPropertyEvent& event) {
    if (event.window == window) {
      if (event.atom == time_property && event.state == PropertyNewValue && setting) take_ownership(event.time);
      if (event.atom == read_property && event.state == PropertyNewValue && read && read->incremental) {
        Atom type = None;
        int format = 0;
        std::string bytes;
        unsigned long first = 0;
        if (!take_property(type, format, bytes, first)) return;
        if (bytes.empty()) {
          std::string data = std::move(read->data);
          complete(std::move(data), 8);
          return;
        }
        read->type = type;
        read->data += bytes;
        read->deadline = Clock::now() + options.read_timeout;
      }
      // Our own window may also be the reader of one of our INCR answers: go on below.
    }
    if (event.state != PropertyDelete) return;
    for (auto it = transfers.begin(); it != transfers.end(); ++it) {
      if (it->requestor == event.window && it->property == event.atom) {
        if (!send_chunk(*it)) transfers.erase(it);
        return;
      }
    }
  }

  // --- owning ---------------------------------------------------------------------------

  void take_ownership(Time time) {
    ::Display* d = display.get();
    XSetSelectionOwner(d, clipboard, window, time);
    Request request = std::move(*setting);
    setting.reset();
    if (XGetSelectionOwner(d, clipboard) != window) {
      request.done.set_value(to_clipboard_error(ClipboardFailure::Unknown, kClipboardSetFailedDescription));
      return;
    }
    owned = std::make_shared<const std::string>(std::move(request.text));
    owned_since = time;
    request.done.set_value(std::string());
  }

  void answer(const XSelectionRequestEvent& request) {
    ::Display* d = display.get();
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = d;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;

    const bool ours = request.selection == clipboard && request.owner == window && owned &&
                      (request.time == CurrentTime || request.time >= owned_since);
    const Atom property = request.property != None ? request.property : request.target;
    if (ours) {
      if (request.target == targets) {
        const Atom list[] = {targets, timestamp, utf8, text_plain, text_atom, XA_STRING};
        XChangeProperty(d, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list), 6);
        reply.property = property;
      } else if (request.target == timestamp) {
        const long time = static_cast<long>(owned_since);
        XChangeProperty(d, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&time), 1);
        reply.property = property;
      } else if (request.target == utf8 || request.target == text_plain || request.target == text_atom ||
                 request.target == XA_STRING) {
        auto data = request.target == XA_STRING ? std::make_shared<const std::string>(to_latin1(*owned)) : owned;
        const Atom type = request.target == text_atom ? utf8 : request.target;
        if (data->size() > chunk) {
          XSelectInput(d, request.requestor, PropertyChangeMask);
          const long size = static_cast<long>(data->size());
          XChangeProperty(d, request.requestor, property, incr, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(&size), 1);
          transfers.push_back(Transfer{request.requestor, property, type, std::move(data), 0, false,
                                       Clock::now() + kTransferStall});
        } else {
          XChangeProperty(d, request.requestor, property, type, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(data->data()), static_cast<int>(data->size()));
        }
        reply.property = property;
      }
    }
    XSendEvent(d, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  }

  // The next chunk of an INCR answer; false once the closing empty chunk went out.
  bool send_chunk(Transfer& t) {
    ::Display* d = display.get();
    if (t.finished) {
      bool shared = false;
      for (const Transfer& other : transfers) shared |= &other != &t && other.requestor == t.requestor;
      if (!shared && t.requestor != window) XSelectInput(d, t.requestor, NoEventMask);
      return false;
    }
    const size_t n = std::min(chunk, t.data->size() - t.offset);
    XChangeProperty(d, t.requestor, t.property, t.type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(t.data->data() + t.offset), static_cast<int>(n));
    t.offset += n;
    if (n == 0) t.finished = true;
    t.deadline = Clock::now() + kTransferStall;
    return true;
  }
};

X11Clipboard::X11Clipboard() : X11Clipboard(Options{}) {}

X11Clipboard::X11Clipboard(Options options) : impl_(std::make_unique<Impl>(options)) {}

X11Clipboard::~X11Clipboard() = default;

const std::optional<std::string>& X11Clipboard::unavailable_reason() const { return impl_->unavailable; }

Result<std::string> X11Clipboard::get_text() {
  if (!impl_->display) return to_clipboard_error(ClipboardFailure::NotSupported);
  // The thread answers at the read's own deadline; the margin covers an INCR answer in progress.
  return impl_->submit(Impl::Job::Read, {}, impl_->options.read_timeout * 2 + std::chrono::seconds(30));
}

Status X11Clipboard::set_text(std::string_view text) {
  if (!impl_->display) return to_clipboard_error(ClipboardFailure::NotSupported);
  auto done = impl_->submit(Impl::Job::Set, std::string(text), kSetTimeout * 2);
  if (!done) return done.take_error();
  return {};
}

}  // namespace tavrin::platform
