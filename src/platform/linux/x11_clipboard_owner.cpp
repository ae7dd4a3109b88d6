// Owning the CLIPBOARD selection: our text or a restored entry offered in each of its forms,
// and other programs' requests answered, large answers in INCR chunks.
#include "platform/linux/x11_clipboard.h"

#include <algorithm>

#include "platform/linux/x11_clipboard_impl.h"

namespace tavrin::platform {

namespace {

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

}  // namespace

std::vector<X11Clipboard::Impl::Offer> X11Clipboard::Impl::text_offers(std::string text) {
  auto utf8_data = std::make_shared<const std::string>(std::move(text));
  auto latin1 = std::make_shared<const std::string>(to_latin1(*utf8_data));
  return {{utf8, utf8, 8, utf8_data},
          {text_plain, text_plain, 8, utf8_data},
          {text_atom, utf8, 8, utf8_data},
          {XA_STRING, XA_STRING, 8, latin1}};
}

std::vector<X11Clipboard::Impl::Offer> X11Clipboard::Impl::saved_offers(const ClipboardContents& contents) {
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

void X11Clipboard::Impl::take_ownership(Time time) {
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

const X11Clipboard::Impl::Offer* X11Clipboard::Impl::offer_for(Atom target) const {
  for (const Offer& offer : owned) {
    if (offer.target == target) return &offer;
  }
  return nullptr;
}

void X11Clipboard::Impl::answer(const XSelectionRequestEvent& request) {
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

bool X11Clipboard::Impl::send_chunk(Transfer& t) {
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

void X11Clipboard::Impl::chunk_taken(const XPropertyEvent& event) {
  for (auto it = transfers.begin(); it != transfers.end(); ++it) {
    if (it->requestor == event.window && it->property == event.atom) {
      if (!send_chunk(*it)) transfers.erase(it);
      return;
    }
  }
}

}  // namespace tavrin::platform
