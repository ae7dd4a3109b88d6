#pragma once
// An in-process clipboard for tests: text, other forms (an image, rich text) or nothing; scripted
// read answers; another program holding it open for a while; failing puts; and a record of every
// call.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/clipboard.h"

namespace tavrin::platform {

class FakeClipboard final : public Clipboard {
 public:
  // `now_ms` tells the time for holds by another program (a monotonic clock in milliseconds);
  // without one, holds last until release_hold().
  explicit FakeClipboard(std::function<uint64_t()> now_ms = {});
  void set_now(std::function<uint64_t()> now_ms);

  Result<std::string> get_text() override;
  Status set_text(std::string_view text) override;
  Result<ClipboardContents> save_contents(const ClipboardSaveLimits& limits) override;
  Status restore_contents(const ClipboardContents& contents) override;

  // --- what another program does -----------------------------------------------------
  void put_external_text(std::string text);
  void put_external_image();  // one form, "image/png"
  // An entry of these forms; an UTF8_STRING form is its text.
  void put_external_contents(std::vector<ClipboardItem> items);
  void clear_external();
  // Another program holds the clipboard open: every call fails with Occupied until `now_ms`
  // reaches `until_ms` (or until release_hold()).
  void hold_until(uint64_t until_ms);
  // The same, starting right after our next successful put and lasting `duration_ms`.
  void hold_after_next_set(uint64_t duration_ms);
  void release_hold();

  // --- scripted answers --------------------------------------------------------------
  // Answers for the next reads, in order, before the clipboard itself is looked at.
  void script_reads(std::vector<Result<std::string>> answers);
  // Failures for the next puts (texts and restores), in order (none: that put works).
  void script_set_failures(std::vector<std::optional<AppError>> failures);
  // Every save answers that the entry is over the limits, whatever it holds.
  void answer_saves_over_limit(bool over);
  // Every put fails with this error until reset with none.
  void set_set_failure(std::optional<AppError> failure);

  // --- what the tests look at --------------------------------------------------------
  // The text held now; none for an image or an empty clipboard.
  std::optional<std::string> text() const;
  bool holds_image() const;
  // Every form held now, the text first as UTF8_STRING.
  std::vector<ClipboardItem> contents() const;
  // Every call in order: "get", "set:<text>", "save" and "restore".
  std::vector<std::string> calls() const;
  int reads() const;  // saves count as reads

 private:
  bool held_locked() const;
  std::optional<AppError> put_failure_locked();
  std::vector<ClipboardItem> contents_locked() const;

  std::function<uint64_t()> now_ms_;
  mutable std::mutex mutex_;
  std::optional<std::string> text_;
  std::vector<ClipboardItem> other_forms_;
  bool held_ = false;
  std::optional<uint64_t> held_until_;
  std::optional<uint64_t> hold_after_set_;
  std::deque<Result<std::string>> scripted_reads_;
  std::deque<std::optional<AppError>> scripted_set_failures_;
  std::optional<AppError> set_failure_;
  bool saves_over_limit_ = false;
  std::vector<std::string> calls_;
  int reads_ = 0;
};

}  // namespace tavrin::platform
