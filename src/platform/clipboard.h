#pragma once
// The system clipboard as the paste needs it: read its text, put a text on it. The X11
// implementation lives beside this; FakeClipboard serves the tests.

#include <cstdint>
#include <string>
#include <string_view>

#include "app/error.h"

namespace tavrin::platform {

// Why a clipboard operation failed.
enum class ClipboardFailure : uint8_t {
  ContentNotAvailable,  // nothing in the requested format, or an empty clipboard
  NotSupported,         // no clipboard on this system configuration
  Occupied,             // another program holds the clipboard
  ConversionFailure,    // the text could not be converted to or from the clipboard's format
  Unknown,              // anything else, with its own description
};

inline constexpr const char* kClipboardContentNotAvailableText =
    "The clipboard contents were not available in the requested format or the clipboard is empty.";
inline constexpr const char* kClipboardNotSupportedText =
    "The selected clipboard is not supported with the current system configuration.";
inline constexpr const char* kClipboardOccupiedText =
    "The native clipboard is not accessible due to being held by another party.";
inline constexpr const char* kClipboardConversionText =
    "The text to or from the clipboard could not be converted to the appropriate format.";
// The description of a put that failed for a reason of its own.
inline constexpr const char* kClipboardSetFailedDescription = "Could not place the specified text to the clipboard";

// The description text of a failure; `description` is used by Unknown only
// ("Unknown error while interacting with the clipboard: {description}").
std::string clipboard_failure_text(ClipboardFailure failure, std::string_view description = {});

// The Clipboard error carrying that text.
AppError to_clipboard_error(ClipboardFailure failure, std::string_view description = {});

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The clipboard's text as UTF-8. Errors: Clipboard (to_clipboard_error); ContentNotAvailable
  // when it holds no text (an image, nothing at all).
  virtual Result<std::string> get_text() = 0;
  // Replaces everything the clipboard holds with this UTF-8 text, as an ordinary entry.
  // Errors: Clipboard (to_clipboard_error).
  virtual Status set_text(std::string_view text) = 0;
};

}  // namespace tavrin::platform
