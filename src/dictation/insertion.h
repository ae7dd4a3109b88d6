#pragma once
// Delivery of a dictated text: left on the clipboard, or pasted into the focused application
// with the clipboard and the Ctrl+V shortcut, the earlier clipboard entry put back afterwards.

#include <chrono>
#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "platform/clipboard.h"
#include "platform/key_injector.h"
#include "records/records.h"

namespace tavrin {

inline constexpr const char* kInsertionLogTarget = "tavrin_lib::insertion";

inline constexpr uint64_t kMinRestoreDelayMs = 150;
inline constexpr uint64_t kMaxRestoreDelayMs = 3000;
inline constexpr std::chrono::milliseconds kPasteConfirmTimeout{300};
inline constexpr std::chrono::milliseconds kPasteConfirmPoll{10};
// What saving the user's clipboard entry before a paste may cost; a larger or slower entry
// keeps only its text for the restore.
inline constexpr platform::ClipboardSaveLimits kClipboardSaveLimits{64u << 20, std::chrono::milliseconds(2000)};
inline constexpr const char* kPasteNotConfirmedText = "Clipboard text was not confirmed before sending paste shortcut";

// The waits of an insertion: a monotonic clock and a sleep of the calling thread. Tests put
// their own time here.
class InsertionWaits {
 public:
  virtual ~InsertionWaits() = default;
  virtual uint64_t monotonic_ms() = 0;
  virtual void sleep(std::chrono::milliseconds duration) = 0;
};

// The steady clock and real thread sleeps.
InsertionWaits& real_insertion_waits();

// What an insertion works with.
struct InsertionDevices {
  platform::Clipboard& clipboard;
  platform::KeyInjector& keys;
  InsertionWaits& waits;
};

// The restore delay in force: clamped to 150..3000 ms.
uint64_t clamp_restore_delay(uint64_t restore_delay_ms);

// clipboard_only: puts the text on the clipboard (Clipboard on failure).
// direct: saves every form of the clipboard's entry (only its text when the entry is over
// kClipboardSaveLimits, with a WARN line), puts the dictated text, waits up to 300 ms until the
// clipboard reads back exactly that text (PasteUnavailable otherwise), sends Ctrl+V once
// (SendInput with the X error code when not all four records went out), then after
// the clamped restore delay puts the saved entry back, but only while the clipboard still holds
// the dictated text, so that something the user copied meanwhile is kept. A failed restore is
// a WARN line and still a success. Runs on the calling thread, outside the runtime lock.
Status insert_text(std::string_view text, InsertionMode mode, uint64_t restore_delay_ms,
                   const InsertionDevices& devices);

}  // namespace tavrin
