// The in-process clipboard of the tests.
#include "platform/fakes/fake_clipboard.h"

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

std::optional<AppError> FakeClipboard::put_failure_locked() {
  if (!scripted_set_failures_.empty()) {
    std::optional<AppError> failure = std::move(scripted_set_failures_.front());
    scripted_set_failures_.pop_front();
    if (failure) return failure;
  }
  if (set_failure_) return set_failure_;
  if (held_locked()) return to_clipboard_error(ClipboardFailure::Occupied);
  return std::nullopt;
}

Status FakeClipboard::set_text(std::string_view text) {
  std::lock_guard lock(mutex_);
  calls_.push_back("set:" + std::string(text));
  if (auto failure = put_failure_locked()) return *failure;
  text_ = std::string(text);
  other_forms_.clear();
  if (hold_after_set_) {
    held_ = true;
    held_until_.reset();
    if (now_ms_) held_until_ = now_ms_() + *hold_after_set_;
    hold_after_set_.reset();
  }
  return {};
}

std::vector<ClipboardItem> FakeClipboard::contents_locked() const {
  std::vector<ClipboardItem> items;
  if (text_) items.push_back({"UTF8_STRING", "UTF8_STRING", 8, *text_});
  items.insert(items.end(), other_forms_.begin(), other_forms_.end());
  return items;
}

Result<ClipboardContents> FakeClipboard::save_contents(const ClipboardSaveLimits& limits) {
  std::lock_guard lock(mutex_);
  calls_.emplace_back("save");
  ++reads_;
  if (held_locked()) return to_clipboard_error(ClipboardFailure::Occupied);
  ClipboardContents contents{.items = contents_locked(), .over_limit = false};
  if (contents.items.empty()) return to_clipboard_error(ClipboardFailure::ContentNotAvailable);
  if (saves_over_limit_ || contents.data_bytes() > limits.bytes) return ClipboardContents{.items = {}, .over_limit = true};
  return contents;
}

Status FakeClipboard::restore_contents(const ClipboardContents& contents) {
  std::lock_guard lock(mutex_);
  calls_.emplace_back("restore");
  if (auto failure = put_failure_locked()) return *failure;
  text_.reset();
  other_forms_.clear();
  for (const auto& item : contents.items) {
    if (item.target == "UTF8_STRING") {
      text_ = item.data;
    } else {
      other_forms_.push_back(item);
    }
  }
  return {};
}

void FakeClipboard::put_external_text(std::string text) {
  std::lock_guard lock(mutex_);
  text_ = std::move(text);
  other_forms_.clear();
}

void FakeClipboard::put_external_image() {
  std::lock_guard lock(mutex_);
  text_.reset();
  other_forms_ = {{"image/png", "image/png", 8, std::string("\x89PNG\r\n\x1a\n", 8) + "pixels"}};
}

void FakeClipboard::put_external_contents(std::vector<ClipboardItem> items) {
  std::lock_guard lock(mutex_);
  text_.reset();
  other_forms_.clear();
  for (auto& item : items) {
    if (item.target == "UTF8_STRING") {
      text_ = std::move(item.data);
    } else {
      other_forms_.push_back(std::move(item));
    }
  }
}

void FakeClipboard::clear_external() {
  std::lock_guard lock(mutex_);
  text_.reset();
  other_forms_.clear();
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

void FakeClipboard::answer_saves_over_limit(bool over) {
  std::lock_guard lock(mutex_);
  saves_over_limit_ = over;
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
  for (const auto& item : other_forms_) {
    if (item.target.starts_with("image/")) return true;
  }
  return false;
}

std::vector<ClipboardItem> FakeClipboard::contents() const {
  std::lock_guard lock(mutex_);
  return contents_locked();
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
