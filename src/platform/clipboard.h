#pragma once
// The system clipboard as the paste needs it: read its text, put a text on it, save everything
// it offers and put all of that back. The X11 implementation lives in linux/; FakeClipboard
// serves the tests.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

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

// One form of a clipboard entry as its owner offered it, kept to be offered again.
struct ClipboardItem {
  std::string target;  // the form's name: "UTF8_STRING", "text/html", "image/png"...
  std::string type;    // the name of the data's type (often the target's own)
  int format = 8;      // the size of the data's units in bits: 8, 16 or 32
  std::string data;    // the data as read (16- and 32-bit units as the client library holds them)
  bool operator==(const ClipboardItem&) const = default;
};

// What a save may cost: the data of all forms together, and the time the whole save takes.
struct ClipboardSaveLimits {
  size_t bytes = 0;
  std::chrono::milliseconds time{0};
};

// Every form of one clipboard entry, in the owner's order.
struct ClipboardContents {
  std::vector<ClipboardItem> items;
  // The entry did not fit the save's limits (bytes or time): nothing was kept.
  bool over_limit = false;
  size_t data_bytes() const;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The clipboard's text as UTF-8. Errors: Clipboard (to_clipboard_error); ContentNotAvailable
  // when it holds no text (an image, nothing at all).
  virtual Result<std::string> get_text() = 0;
  // Replaces everything the clipboard holds with this UTF-8 text, as an ordinary entry.
  // Errors: Clipboard (to_clipboard_error).
  virtual Status set_text(std::string_view text) = 0;
  // Every form the clipboard's entry offers, read at once: everything but the forms that
  // describe the entry (TARGETS, TIMESTAMP, MULTIPLE, SAVE_TARGETS) or act on its owner (DELETE,
  // INSERT_SELECTION, INSERT_PROPERTY). An entry over the limits gives over_limit and no items.
  // Errors as get_text; ContentNotAvailable when no form could be read. This base version
  // keeps the text only (one UTF8_STRING item).
  virtual Result<ClipboardContents> save_contents(const ClipboardSaveLimits& limits);
  // Replaces everything the clipboard holds with these forms, offered as they were read.
  // Errors as set_text. This base version puts back the UTF8_STRING item's text.
  virtual Status restore_contents(const ClipboardContents& contents);
};

// The target names that save_contents leaves aside.
bool is_clipboard_meta_target(std::string_view target);

}  // namespace tavrin::platform
