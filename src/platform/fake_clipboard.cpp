// The in-process clipboard of the tests.
#include "platform/fake_clipboard.h"

namespace tavrin::platform {

FakeClipboard::FakeClipboard(std::function<uint64_t()> now_ms) : now_ms_(std::move(now_ms)) {}

void FakeClipboard::set_now(std::function<uint64_t()> now_ms) {
  std::lock_guard lock(mutex_);
  now_ms_ = std::move(now_ms);
}

bool FakeClipboard::held_locked() const {
  if (!held_) return false;
  if (held_until_ && now_ms_ && now_ms_() >= *held_until_) return false;
  return true;
}

Result<std::string> FakeClipboard::get_text() {
  std::lock_guard lock(mutex_);
  calls_.emplace_back("get");
  ++reads_;
  if (!scripted_reads_.empty()) {
    Result<std::string> answer = std::move(scripted_reads_.front());
    scripted_reads_.pop_front();
    return answer;
  }
  if (held_locked()) return to_clipboard_error(ClipboardFailure::Occupied);
  if (!text_) return to_clipboard_error(ClipboardFailure::ContentNotAvailable);
  return *text_;
}

Status FakeClipboard::set_text(std::string_view text) {
  std::lock_guard lock(mutex_);
  calls_.push_back("set:" + std::string(text));
  if (!scripted_set_failures_.empty()) {
    std::optional<AppError> failure = std::move(scripted_set_failures_.front());
    scripted_set_failures_.pop_front();
    if (failure) return *failure;
  }
  if (set_failure_) return *set_failure_;
  if (held_locked()) return to_clipboard_error(ClipboardFailure::Occupied);
  text_ = std::string(text);
  image_ = false;
  if (hold_after_set_) {
    held_ = true;
    held_until_.reset();
    if (now_ms_) held_until_ = now_ms_() + *hold_after_set_;
    hold_after_set_.reset();
  }
  return {};
}

void FakeClipboard::put_external_text(std::string text) {
  std::lock_guard lock(mutex_);
  text_ = std::move(text);
  image_ = false;
}

void FakeClipboard::put_external_image() {
  std::lock_guard lock(mutex_);
  text_.reset();
  image_ = true;
}

void FakeClipboard::clear_external() {
  std::lock_guard lock(mutex_);
  text_.reset();
  image_ = false;
}

void FakeClipboard::hold_until(uint64_t until_ms) {
  std::lock_guard lock(mutex_);
  held_ = true;
  held_until_ = until_ms;
}

void FakeClipboard::hold_after_next_set(uint64_t duration_ms) {
  std::lock_guard lock(mutex_);
  hold_after_set_ = duration_ms;
}

void FakeClipboard::release_hold() {
  std::lock_guard lock(mutex_);
  held_ = false;
  held_until_.reset();
  hold_after_set_.reset();
}

void FakeClipboard::script_reads(std::vector<Result<std::string>> answers) {
  std::lock_guard lock(mutex_);
  for (auto& a : answers) scripted_reads_.push_back(std::move(a));
}

void FakeClipboard::script_set_failures(std::vector<std::optional<AppError>> failures) {
  std::lock_guard lock(mutex_);
  for (auto& f : failures) scripted_set_failures_.push_back(std::move(f));
}

void FakeClipboard::set_set_failure(std::optional<AppError> failure) {
  std::lock_guard lock(mutex_);
  set_failure_ = std::move(failure);
}

std::optional<std::string> FakeClipboard::text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

bool FakeClipboard::holds_image() const {
  std::lock_guard lock(mutex_);
  return image_;
}

std::vector<std::string> FakeClipboard::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

int FakeClipboard::reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

}  // namespace tavrin::platform
