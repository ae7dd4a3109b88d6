// The X11 CLIPBOARD selection: serving our text, reading others', saving every form of the
// user's entry and offering all of them again.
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
// Properties of our window that answers are read from, one per read in turn: an owner whose INCR
// answer was given up on may still write into its property, so that one rests for a while.
constexpr int kReadProperties = 4;

// The bytes one unit of property data takes in the client library: 32-bit data comes as longs.
size_t unit_bytes(int format) { return format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1; }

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
  enum class Job { Read, Set, Save, Restore };
  // What a job answers: a read its text, a save the contents; a put nothing.
  struct Reply {
    std::string text;
    ClipboardContents contents;
  };
  struct Request {
    Job job;
    std::string text;             // Set
    ClipboardContents contents;   // Restore
    ClipboardSaveLimits limits;   // Save
    std::promise<Result<Reply>> done;
  };

  // One form we offer while we own the selection.
  struct Offer {
    Atom target;
    Atom type;
    int format;
    std::shared_ptr<const std::string> data;
  };

  // One read on its way: which target is being asked, and the chunks of an INCR answer.
  struct Read {
    Request request{Job::Read, {}, {}, {}, {}};
    std::vector<Atom> plan;  // what to ask for, in order: TARGETS first, then the forms
    size_t step = 0;
    Atom property = None;
    bool incremental = false;
    std::string data;
    Atom type = None;
    int format = 0;
    Clock::time_point deadline;
    // A save: the forms read so far and the end of its time.
    std::vector<std::pair<Atom, Offer>> saved;
    size_t saved_bytes = 0;
    Clock::time_point save_deadline;
    bool saving() const { return request.job == Job::Save; }
  };

  // One INCR answer to another program.
  struct Transfer {
    Window requestor;
    Atom property;
    Atom type;
    int format;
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
       incr = None, time_property = None;
  Atom read_properties[kReadProperties] = {};
  Clock::time_point property_rests_until[kReadProperties] = {};
  int next_property = 0;
  std::vector<Offer> owned;  // what we serve while we own the selection; empty when we do not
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

  Result<Reply> submit(Request request, std::chrono::milliseconds timeout) {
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
    for (Request& r : waiting_reads) fail(r);
    for (Request& r : waiting_sets) fail(r);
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
    if (read && read->saving()) consider(read->save_deadline);
    if (setting) consider(set_deadline);
    for (const Transfer& t : transfers) consider(t.deadline);
    if (!next) return -1;  // nothing due: sleep until the X server or a request wakes us
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*next - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left + 1, 0, 1000));
  }

  std::deque<Request> waiting_reads, waiting_sets;

  void accept(Request request) {
    if (request.job == Job::Read || request.job == Job::Save) {
      waiting_reads.push_back(std::move(request));
    } else {
      waiting_sets.push_back(std::move(request));
    }
  }

  // The property for the next read: the next one in turn that is not resting.
  Atom take_read_property() {
    const auto now = Clock::now();
    for (int tried = 0; tried < kReadProperties; ++tried) {
      const int i = next_property;
      next_property = (next_property + 1) % kReadProperties;
      if (property_rests_until[i] <= now) return read_properties[i];
    }
    return read_properties[next_property];
  }

  void rest_property(Atom property) {
    for (int i = 0; i < kReadProperties; ++i) {
      if (read_properties[i] == property) property_rests_until[i] = Clock::now() + kTransferStall;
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

  bool is_text_type(Atom type) const { return type == utf8 || type == text_plain || type == XA_STRING; }

  void ask_for_target() {
    read->incremental = false;
    read->data.clear();
    read->type = None;
    read->format = 0;
    read->deadline = Clock::now() + options.read_timeout;
    XDeleteProperty(display.get(), window, read->property);
    XConvertSelection(display.get(), clipboard, read->plan[read->step], read->property, window, CurrentTime);
  }

  // The forms a save asks for: every offered target but the entry's own descriptions, once each.
  std::vector<Atom> forms_to_save(const std::vector<Atom>& offered) {
    std::vector<Atom> out;
    if (offered.empty()) return out;
    // An atom the server does not know (a careless owner's list) has no name and is left out.
    std::vector<char*> names(offered.size(), nullptr);
    XGetAtomNames(display.get(), const_cast<Atom*>(offered.data()), static_cast<int>(offered.size()), names.data());
    for (size_t i = 0; i < offered.size(); ++i) {
      const bool skip = names[i] == nullptr || is_clipboard_meta_target(names[i]) ||
                        std::find(out.begin(), out.end(), offered[i]) != out.end();
      if (!skip) out.push_back(offered[i]);
    }
    for (char* name : names) {
      if (name) XFree(name);
    }
    return out;
  }

  // The owner's list of targets decides what to ask for; an owner without that list is asked
  // for UTF-8 text, then Latin-1 text.
  void plan_from_targets(const std::vector<Atom>* offered) {
    std::vector<Atom> plan;
    if (offered == nullptr) {
      plan = {utf8, XA_STRING};
    } else if (read->saving()) {
      plan = forms_to_save(*offered);
    } else {
      for (Atom wanted : {utf8, text_plain, XA_STRING}) {
        if (std::find(offered->begin(), offered->end(), wanted) != offered->end()) plan.push_back(wanted);
      }
    }
    read->plan = std::move(plan);
    read->step = 0;
    if (read->plan.empty()) {
      finish_read(to_clipboard_error(ClipboardFailure::ContentNotAvailable));
      return;
    }
    ask_for_target();
  }

  void finish_read(Result<Reply> result) {
    if (read->incremental) {
      // Given up halfway: deleting the property would ask the owner for the next chunk, so it
      // stays, and rests until the owner has given up too.
      rest_property(read->property);
    } else {
      XDeleteProperty(display.get(), window, read->property);
    }
    read->request.done.set_value(std::move(result));
    read.reset();
  }

  void finish_text(Result<std::string> text) {
    if (!text) return finish_read(text.take_error());
    finish_read(Reply{.text = std::move(*text), .contents = {}});
  }

  void expire() {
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

  void handle(XEvent& event) {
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

  // --- reading -------------------------------------------------------------------------

  // The list of atoms in the property (a TARGETS answer), deleted after reading.
  bool take_atoms(std::vector<Atom>& out) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display.get(), window, read->property, 0, 4096, True, AnyPropertyType, &type, &format,
                           &items, &after, &data) != Success) {
      return false;
    }
    const bool ok = type != None && format == 32;
    if (ok) out.assign(reinterpret_cast<Atom*>(data), reinterpret_cast<Atom*>(data) + items);
    if (data) XFree(data);
    return ok;
  }

  // The whole property, deleted after reading; false when there is none. `bytes` holds its
  // data in the client library's units; `first_long` the first unit of 32-bit data.
  bool take_property(Atom& type, int& format, std::string& bytes, unsigned long& first_long) {
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display.get(), window, read->property, 0, LONG_MAX / 4, True, AnyPropertyType, &type,
                           &format, &items, &after, &data) != Success ||
        type == None) {
      if (data) XFree(data);
      return false;
    }
    first_long = 0;
    bytes.assign(reinterpret_cast<const char*>(data), items * unit_bytes(format));
    if (format == 32 && items > 0) first_long = reinterpret_cast<unsigned long*>(data)[0];
    XFree(data);
    return true;
  }

  // The owner refused the target being asked for: a save goes on with the next form, a text
  // read with the next text target.
  void refused() {
    if (++read->step < read->plan.size()) return ask_for_target();
    if (read->saving()) return finish_save();
    finish_read(to_clipboard_error(ClipboardFailure::ContentNotAvailable));
  }

  void selection_arrived(const XSelectionEvent& event) {
    const bool asked_targets = read->plan[read->step] == targets;
    if (event.property == None) {
      if (asked_targets) return plan_from_targets(nullptr);
      return refused();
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
    if (!take_property(type, format, bytes, first)) return refused();
    if (type == incr) {
      read->incremental = true;
      if (read->saving() && read->saved_bytes + first > read->request.limits.bytes) return over_limit();
      read->data.reserve(std::min<unsigned long>(first, 64ul << 20));
      read->deadline = Clock::now() + options.read_timeout;
      return;  // the deletion above asked for the first chunk
    }
    read->type = type;
    read->format = format;
    complete(std::move(bytes));
  }

  void over_limit() { finish_read(Reply{.text = {}, .contents = {.items = {}, .over_limit = true}}); }

  // One target's whole answer has arrived.
  void complete(std::string bytes) {
    if (read->saving()) {
      if (read->saved_bytes + bytes.size() > read->request.limits.bytes) return over_limit();
      read->saved_bytes += bytes.size();
      const Atom target = read->plan[read->step];
      if (read->type == None) read->type = target;
      read->saved.emplace_back(target, Offer{target, read->type, read->format,
                                             std::make_shared<const std::string>(std::move(bytes))});
      if (++read->step < read->plan.size()) return ask_for_target();
      return finish_save();
    }
    if (read->format != 8 || !is_text_type(read->type)) {
      finish_text(to_clipboard_error(ClipboardFailure::ContentNotAvailable));
      return;
    }
    if (read->type == XA_STRING) {
      finish_text(from_latin1(bytes));
      return;
    }
    if (!is_valid_utf8(bytes)) {
      finish_text(to_clipboard_error(ClipboardFailure::ConversionFailure));
      return;
    }
    finish_text(std::move(bytes));
  }

  // Every form has been asked for: name them for the caller.
  void finish_save() {
    if (read->saved.empty()) return finish_read(to_clipboard_error(ClipboardFailure::ContentNotAvailable));
    std::vector<Atom> atoms;
    for (const auto& [target, offer] : read->saved) {
      atoms.push_back(target);
      atoms.push_back(offer.type);
    }
    std::vector<char*> names(atoms.size(), nullptr);
    XGetAtomNames(display.get(), atoms.data(), static_cast<int>(atoms.size()), names.data());
    ClipboardContents contents;
    for (size_t i = 0; i < read->saved.size(); ++i) {
      const Offer& offer = read->saved[i].second;
      const char* target = names[2 * i];
      const char* type = names[2 * i + 1] ? names[2 * i + 1] : target;
      if (target) contents.items.push_back({target, type, offer.format, *offer.data});
    }
    for (char* name : names) {
      if (name) XFree(name);
    }
    if (contents.items.empty()) return finish_read(to_clipboard_error(ClipboardFailure::ContentNotAvailable));
    finish_read(Reply{.text = {}, .contents = std::move(contents)});
  }

  void property_changed(const XPropertyEvent& event) {
    if (event.window == window) {
      if (event.atom == time_property && event.state == PropertyNewValue && setting) take_ownership(event.time);
      if (read && read->incremental && event.atom == read->property && event.state == PropertyNewValue) {
        Atom type = None;
        int format = 0;
        std::string bytes;
        unsigned long first = 0;
        if (!take_property(type, format, bytes, first)) return;
        if (bytes.empty()) {
          read->incremental = false;
          std::string data = std::move(read->data);
          if (read->format == 0) read->format = format;
          complete(std::move(data));
          return;
        }
        read->type = type;
        read->format = format;
        read->data += bytes;
        if (read->saving() && read->saved_bytes + read->data.size() > read->request.limits.bytes) return over_limit();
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

  // What a text is offered as.
  std::vector<Offer> text_offers(std::string text) {
    auto utf8_data = std::make_shared<const std::string>(std::move(text));
    auto latin1 = std::make_shared<const std::string>(to_latin1(*utf8_data));
    return {{utf8, utf8, 8, utf8_data},
            {text_plain, text_plain, 8, utf8_data},
            {text_atom, utf8, 8, utf8_data},
            {XA_STRING, XA_STRING, 8, latin1}};
  }

  // What a saved entry is offered as: each form under its own name and type.
  std::vector<Offer> saved_offers(const ClipboardContents& contents) {
    std::vector<Offer> out;
    if (contents.items.empty()) return out;
    std::vector<char*> names;
    for (const auto& item : contents.items) {
      names.push_back(const_cast<char*>(item.target.c_str()));
      names.push_back(const_cast<char*>(item.type.c_str()));
    }
    std::vector<Atom> atoms(names.size(), None);
    XInternAtoms(display.get(), names.data(), static_cast<int>(names.size()), False, atoms.data());
    for (size_t i = 0; i < contents.items.size(); ++i) {
      const auto& item = contents.items[i];
      const int format = item.format == 16 || item.format == 32 ? item.format : 8;
      const bool duplicate = std::any_of(out.begin(), out.end(), [&](const Offer& o) { return o.target == atoms[2 * i]; });
      if (atoms[2 * i] == None || duplicate || is_clipboard_meta_target(item.target)) continue;
      out.push_back({atoms[2 * i], atoms[2 * i + 1] != None ? atoms[2 * i + 1] : atoms[2 * i], format,
                     std::make_shared<const std::string>(item.data)});
    }
    return out;
  }

  void take_ownership(Time time) {
    ::Display* d = display.get();
    Request request = std::move(*setting);
    setting.reset();
    std::vector<Offer> offers =
        request.job == Job::Restore ? saved_offers(request.contents) : text_offers(std::move(request.text));
    if (offers.empty()) {
      request.done.set_value(to_clipboard_error(ClipboardFailure::ContentNotAvailable));
      return;
    }
    XSetSelectionOwner(d, clipboard, window, time);
    if (XGetSelectionOwner(d, clipboard) != window) {
      request.done.set_value(to_clipboard_error(ClipboardFailure::Unknown, kClipboardSetFailedDescription));
      return;
    }
    owned = std::move(offers);
    owned_since = time;
    request.done.set_value(Reply{});
  }

  const Offer* offer_for(Atom target) const {
    for (const Offer& offer : owned) {
      if (offer.target == target) return &offer;
    }
    return nullptr;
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

    const bool ours = request.selection == clipboard && request.owner == window && !owned.empty() &&
                      (request.time == CurrentTime || request.time >= owned_since);
    const Atom property = request.property != None ? request.property : request.target;
    if (ours) {
      if (request.target == targets) {
        std::vector<Atom> list = {targets, timestamp};
        for (const Offer& offer : owned) list.push_back(offer.target);
        XChangeProperty(d, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
        reply.property = property;
      } else if (request.target == timestamp) {
        const long time = static_cast<long>(owned_since);
        XChangeProperty(d, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&time), 1);
        reply.property = property;
      } else if (const Offer* offer = offer_for(request.target)) {
        if (offer->data->size() > chunk) {
          XSelectInput(d, request.requestor, PropertyChangeMask);
          const long size = static_cast<long>(offer->data->size());
          XChangeProperty(d, request.requestor, property, incr, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(&size), 1);
          transfers.push_back(Transfer{request.requestor, property, offer->type, offer->format, offer->data, 0, false,
                                       Clock::now() + kTransferStall});
        } else {
          XChangeProperty(d, request.requestor, property, offer->type, offer->format, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(offer->data->data()),
                          static_cast<int>(offer->data->size() / unit_bytes(offer->format)));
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
    const size_t unit = unit_bytes(t.format);
    const size_t step = std::max(unit, chunk - chunk % unit);
    const size_t n = std::min(step, t.data->size() - t.offset);
    XChangeProperty(d, t.requestor, t.property, t.type, t.format, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(t.data->data() + t.offset), static_cast<int>(n / unit));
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
  auto reply = impl_->submit({.job = Impl::Job::Read, .text = {}, .contents = {}, .limits = {}, .done = {}},
                             impl_->options.read_timeout * 2 + std::chrono::seconds(30));
  if (!reply) return reply.take_error();
  return std::move(reply->text);
}

Status X11Clipboard::set_text(std::string_view text) {
  if (!impl_->display) return to_clipboard_error(ClipboardFailure::NotSupported);
  auto done = impl_->submit(
      {.job = Impl::Job::Set, .text = std::string(text), .contents = {}, .limits = {}, .done = {}}, kSetTimeout * 2);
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
                            kSetTimeout * 2);
  if (!done) return done.take_error();
  return {};
}

}  // namespace tavrin::platform
