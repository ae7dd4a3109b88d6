// The clipboard paste of a dictated text.
#include "dictation/insertion.h"

#include <optional>
#include <string>
#include <thread>

#include "base/logging.h"
#include "base/unicode_text.h"

namespace tavrin {

namespace {

class RealWaits final : public InsertionWaits {
 public:
  uint64_t monotonic_ms() override {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  }
  void sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

// Waits until the clipboard reads back exactly `dictated`; the first read is immediate.
Status confirm_clipboard(std::string_view dictated, const InsertionDevices& devices) {
  const uint64_t deadline = devices.waits.monotonic_ms() + static_cast<uint64_t>(kPasteConfirmTimeout.count());
  for (;;) {
    if (devices.waits.monotonic_ms() >= deadline) return AppError::paste_unavailable(kPasteNotConfirmedText);
    Result<std::string> read = devices.clipboard.get_text();
    if (read.ok() && *read == dictated) return {};
    devices.waits.sleep(kPasteConfirmPoll);
  }
}

// The user's clipboard entry as saved before the paste: all of its forms, or its text alone.
struct SavedClipboard {
  std::optional<platform::ClipboardContents> contents;
  std::optional<std::string> text;
  bool empty() const { return !contents && !text; }
};

// A failure to save is dropped without a log, as the earlier text read's was: nothing is put back.
SavedClipboard save_clipboard(platform::Clipboard& clipboard) {
  SavedClipboard saved;
  Result<platform::ClipboardContents> contents = clipboard.save_contents(kClipboardSaveLimits);
  if (!contents) return saved;
  if (!contents->over_limit) {
    saved.contents = std::move(*contents);
    return saved;
  }
  log_warn(kInsertionLogTarget,
           "Clipboard contents over the save limit ({} MiB or {} ms); only their text will be restored",
           kClipboardSaveLimits.bytes >> 20, kClipboardSaveLimits.time.count());
  if (Result<std::string> text = clipboard.get_text(); text.ok()) saved.text = std::move(*text);
  return saved;
}

}  // namespace

InsertionWaits& real_insertion_waits() {
  static RealWaits waits;
  return waits;
}

uint64_t clamp_restore_delay(uint64_t restore_delay_ms) {
  if (restore_delay_ms < kMinRestoreDelayMs) return kMinRestoreDelayMs;
  if (restore_delay_ms > kMaxRestoreDelayMs) return kMaxRestoreDelayMs;
  return restore_delay_ms;
}

Status insert_text(std::string_view dictated, InsertionMode mode, uint64_t restore_delay_ms,
                   const InsertionDevices& devices) {
  if (mode == InsertionMode::ClipboardOnly) return devices.clipboard.set_text(dictated);

  const SavedClipboard saved = save_clipboard(devices.clipboard);

  if (Status put = devices.clipboard.set_text(dictated); !put.ok()) return put;
  if (Status confirmed = confirm_clipboard(dictated, devices); !confirmed.ok()) return confirmed;

  const platform::KeySendResult sent = devices.keys.send(platform::kPasteKeys);
  if (sent.sent != platform::kPasteKeys.size()) return AppError::send_input(sent.last_error);
  log_info(kInsertionLogTarget, "Direct paste attempted once via clipboard shortcut ({} chars)",
           text::char_count(text::trim(dictated)));

  if (saved.empty()) return {};
  devices.waits.sleep(std::chrono::milliseconds(clamp_restore_delay(restore_delay_ms)));
  // Put the earlier entry back only over our own text: whatever the user copied since stays.
  Result<std::string> current = devices.clipboard.get_text();
  if (!current.ok() || *current != dictated) {
    log_info(kInsertionLogTarget, "Clipboard changed after direct paste; earlier text not restored");
    return {};
  }
  const Status restored =
      saved.contents ? devices.clipboard.restore_contents(*saved.contents) : devices.clipboard.set_text(*saved.text);
  if (!restored.ok()) {
    log_warn(kInsertionLogTarget, "Failed to restore clipboard after direct paste: {}", restored.error().display());
  }
  return {};
}

}  // namespace tavrin
