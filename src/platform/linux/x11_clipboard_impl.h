#pragma once
// The X11 clipboard's thread and its state, shared by its files: the thread, its requests and
// its events (x11_clipboard.cpp); reading and saving another owner's entry
// (x11_clipboard_read.cpp); owning the selection and answering for it (x11_clipboard_owner.cpp).

#include <chrono>
#include <deque>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/x11_clipboard.h"
#include "platform/linux/x11_display.h"

#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

namespace tavrin::platform {

struct X11Clipboard::Impl {
  using Clock = std::chrono::steady_clock;

  static constexpr std::chrono::milliseconds kSetTimeout{1000};
  static constexpr std::chrono::milliseconds kTransferStall{5000};  // an INCR reader that stops asking
  // Properties of our window that answers are read from, one per read in turn: an owner whose INCR
  // answer was given up on may still write into its property, so that one rests for a while.
  static constexpr int kReadProperties = 4;

  // The bytes one unit of property data takes in the client library: 32-bit data comes as longs.
  static size_t unit_bytes(int format) { return format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1; }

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

  std::deque<Request> waiting_reads, waiting_sets;

  // --- the thread -----------------------------------------------------------------------

  explicit Impl(Options o);
  ~Impl();
  void wake();
  Result<Reply> submit(Request request, std::chrono::milliseconds timeout);
  void run();
  ssize_t read_wake(char* buf, size_t size) { return ::read(wake_fds[0], buf, size); }
  int next_timeout_ms();
  void accept(Request request);
  void start_next();
  void expire();
  void handle(XEvent& event);
  void property_changed(const XPropertyEvent& event);

  // --- reading --------------------------------------------------------------------------

  // The property for the next read: the next one in turn that is not resting.
  Atom take_read_property();
  void rest_property(Atom property);
  bool is_text_type(Atom type) const { return type == utf8 || type == text_plain || type == XA_STRING; }
  void ask_for_target();
  // The forms a save asks for: every offered target but the entry's own descriptions, once each.
  std::vector<Atom> forms_to_save(const std::vector<Atom>& offered);
  // The owner's list of targets decides what to ask for; an owner without that list is asked
  // for UTF-8 text, then Latin-1 text.
  void plan_from_targets(const std::vector<Atom>* offered);
  void finish_read(Result<Reply> result);
  void finish_text(Result<std::string> text);
  // The list of atoms in the property (a TARGETS answer), deleted after reading.
  bool take_atoms(std::vector<Atom>& out);
  // The whole property, deleted after reading; false when there is none. `bytes` holds its
  // data in the client library's units; `first_long` the first unit of 32-bit data.
  bool take_property(Atom& type, int& format, std::string& bytes, unsigned long& first_long);
  // The owner refused the target being asked for: a save goes on with the next form, a text
  // read with the next text target.
  void refused();
  void selection_arrived(const XSelectionEvent& event);
  void over_limit() { finish_read(Reply{.text = {}, .contents = {.items = {}, .over_limit = true}}); }
  // One target's whole answer has arrived.
  void complete(std::string bytes);
  // Every form has been asked for: name them for the caller.
  void finish_save();
  // The next chunk of an INCR answer has arrived in the read's property; an empty one ends it.
  void chunk_arrived();

  // --- owning ---------------------------------------------------------------------------

  // What a text is offered as.
  std::vector<Offer> text_offers(std::string text);
  // What a saved entry is offered as: each form under its own name and type.
  std::vector<Offer> saved_offers(const ClipboardContents& contents);
  void take_ownership(Time time);
  const Offer* offer_for(Atom target) const;
  void answer(const XSelectionRequestEvent& request);
  // The next chunk of an INCR answer; false once the closing empty chunk went out.
  bool send_chunk(Transfer& t);
  // A requestor deleted the property of one of our INCR answers: it wants the next chunk.
  void chunk_taken(const XPropertyEvent& event);
};

}  // namespace tavrin::platform
