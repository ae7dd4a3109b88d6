#pragma once
// An in-process key injector for tests: keeps every send, answers with a scripted result and
// can run a hook (the focused application reading the clipboard, say) on each send.

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/key_injector.h"

namespace tavrin::platform {

class FakeKeyInjector final : public KeyInjector {
 public:
  KeySendResult send(std::span<const KeyRecord> records) override;

  // The answer of every later send (none: all records went out, error 0).
  void set_result(std::optional<KeySendResult> result);
  // Runs on every send, before it answers.
  void on_send(std::function<void(std::span<const KeyRecord>)> hook);

  // Every send in order, with its records.
  std::vector<std::vector<KeyRecord>> sends() const;

 private:
  mutable std::mutex mutex_;
  std::optional<KeySendResult> result_;
  std::function<void(std::span<const KeyRecord>)> hook_;
  std::vector<std::vector<KeyRecord>> sends_;
};

}  // namespace tavrin::platform
