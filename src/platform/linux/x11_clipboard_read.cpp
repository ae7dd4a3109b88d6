// Reading the CLIPBOARD selection of another owner: its text, or every form of its entry for a
// save, each answer whole or in INCR chunks.
#include "platform/linux/x11_clipboard.h"

#include <algorithm>
#include <climits>

#include "base/utf8.h"
#include "platform/linux/x11_clipboard_impl.h"

namespace tavrin::platform {

namespace {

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

Atom X11Clipboard::Impl::take_read_property() {
  const auto now = Clock::now();
  for (int tried = 0; tried < kReadProperties; ++tried) {
    const int i = next_property;
    next_property = (next_property + 1) % kReadProperties;
    if (property_rests_until[i] <= now) return read_properties[i];
  }
  return read_properties[next_property];
}

void X11Clipboard::Impl::rest_property(Atom property) {
  for (int i = 0; i < kReadProperties; ++i) {
    if (read_properties[i] == property) property_rests_until[i] = Clock::now() + kTransferStall;
  }
}

void X11Clipboard::Impl::ask_for_target() {
  read->incremental = false;
  read->data.clear();
  read->type = None;
  read->format = 0;
  read->deadline = Clock::now() + options.read_timeout;
  XDeleteProperty(display.get(), window, read->property);
  XConvertSelection(display.get(), clipboard, read->plan[read->step], read->property, window, CurrentTime);
}

std::vector<Atom> X11Clipboard::Impl::forms_to_save(const std::vector<Atom>& offered) {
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

void X11Clipboard::Impl::plan_from_targets(const std::vector<Atom>* offered) {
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

void X11Clipboard::Impl::finish_read(Result<Reply> result) {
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

void X11Clipboard::Impl::finish_text(Result<std::string> text) {
  if (!text) return finish_read(text.take_error());
  finish_read(Reply{.text = std::move(*text), .contents = {}});
}

bool X11Clipboard::Impl::take_atoms(std::vector<Atom>& out) {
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

bool X11Clipboard::Impl::take_property(Atom& type, int& format, std::string& bytes, unsigned long& first_long) {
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

void X11Clipboard::Impl::refused() {
  if (++read->step < read->plan.size()) return ask_for_target();
  if (read->saving()) return finish_save();
  finish_read(to_clipboard_error(ClipboardFailure::ContentNotAvailable));
}

void X11Clipboard::Impl::selection_arrived(const XSelectionEvent& event) {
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

void X11Clipboard::Impl::complete(std::string bytes) {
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

void X11Clipboard::Impl::finish_save() {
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

void X11Clipboard::Impl::chunk_arrived() {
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

}  // namespace tavrin::platform
