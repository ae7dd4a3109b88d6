// The in-process key injector of the tests.
#include "platform/fakes/fake_key_injector.h"

namespace tavrin::platform {

KeySendResult FakeKeyInjector::send(std::span<const KeyRecord> records) {
  std::function<void(std::span<const KeyRecord>)> hook;
  std::optional<KeySendResult> result;
  {
    std::lock_guard lock(mutex_);
    sends_.emplace_back(records.begin(), records.end());
    hook = hook_;
    result = result_;
  }
  if (hook) hook(records);
  if (result) return *result;
  return KeySendResult{static_cast<uint32_t>(records.size()), 0};
}

void FakeKeyInjector::set_result(std::optional<KeySendResult> result) {
  std::lock_guard lock(mutex_);
  result_ = result;
}

void FakeKeyInjector::on_send(std::function<void(std::span<const KeyRecord>)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

std::vector<std::vector<KeyRecord>> FakeKeyInjector::sends() const {
  std::lock_guard lock(mutex_);
  return sends_;
}

}  // namespace tavrin::platform
