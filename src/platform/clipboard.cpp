// The clipboard's failure texts.
#include "platform/clipboard.h"

#include <fmt/format.h>

namespace tavrin::platform {

std::string clipboard_failure_text(ClipboardFailure failure, std::string_view description) {
  switch (failure) {
    case ClipboardFailure::ContentNotAvailable: return kClipboardContentNotAvailableText;
    case ClipboardFailure::NotSupported: return kClipboardNotSupportedText;
    case ClipboardFailure::Occupied: return kClipboardOccupiedText;
    case ClipboardFailure::ConversionFailure: return kClipboardConversionText;
    case ClipboardFailure::Unknown: break;
  }
  return fmt::format("Unknown error while interacting with the clipboard: {}", description);
}

size_t ClipboardContents::data_bytes() const {
  size_t total = 0;
  for (const auto& item : items) total += item.data.size();
  return total;
}

bool is_clipboard_meta_target(std::string_view target) {
  for (std::string_view meta : {"TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS", "DELETE", "INSERT_SELECTION",
                                "INSERT_PROPERTY"}) {
    if (target == meta) return true;
  }
  return false;
}

Result<ClipboardContents> Clipboard::save_contents(const ClipboardSaveLimits& limits) {
  Result<std::string> text = get_text();
  if (!text) return text.take_error();
  ClipboardContents contents;
  if (text->size() > limits.bytes) {
    contents.over_limit = true;
  } else {
    contents.items.push_back({"UTF8_STRING", "UTF8_STRING", 8, std::move(*text)});
  }
  return contents;
}

Status Clipboard::restore_contents(const ClipboardContents& contents) {
  for (const auto& item : contents.items) {
    if (item.target == "UTF8_STRING") return set_text(item.data);
  }
  return to_clipboard_error(ClipboardFailure::ContentNotAvailable);
}

AppError to_clipboard_error(ClipboardFailure failure, std::string_view description) {
  return AppError::clipboard(clipboard_failure_text(failure, description));
}

}  // namespace tavrin::platform
