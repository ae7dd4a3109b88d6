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

AppError to_clipboard_error(ClipboardFailure failure, std::string_view description) {
  return AppError::clipboard(clipboard_failure_text(failure, description));
}

}  // namespace tavrin::platform
