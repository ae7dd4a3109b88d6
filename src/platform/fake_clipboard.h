#pragma once
// An in-process clipboard for tests: text, an image or nothing; scripted read answers; another
// program holding it open for a while; failing puts; and a record of every call.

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

  // --- what another program does -----------------------------------------------------
  void put_external_text(std::string text);
  void put_external_image();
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
  // Failures for the next puts, in order (none: that put works).
  void script_set_failures(std::vector<std::optional<AppError>> failures);
  // Every put fails with this error until reset with none.
  void set_set_failure(std::optional<AppError> failure);

  // --- what the tests look at --------------------------------------------------------
  // The text held now; none for an image or an empty clipboard.
  std::optional<std::string> text() const;
  bool holds_image() const;
  // Every call in order: "get" and "set:<text>".
  std::vector<std::string> calls() const;
  int reads() const;

 private:
  bool held_locked() const;

  std::function<uint64_t()> now_ms_;
  mutable std::mutex mutex_;
  std::optional<std::string> text_;
  bool image_ = false;
  bool held_ = false;
  std::optional<uint64_t> held_until_;
  std::optional<uint64_t> hold_after_set_;
  std::deque<Result<std::string>> scripted_reads_;
  std::deque<std::optional<AppError>> scripted_set_failures_;
  std::optional<AppError> set_failure_;
  std::vector<std::string> calls_;
  int reads_ = 0;
};

}  // namespace tavrin::platform
