#pragma once
// How update_settings reaches the shortcut watcher: a request with a one-shot reply, handed to
// the watcher through the hotkey-service interface.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/channel.h"
#include "base/error.h"
#include "records/records.h"

namespace tavrin {

// A change of shortcut sent to the shortcut watcher; it answers once on `reply` (dropping the
// request unanswered closes the reply).
struct HotkeyRequest {
  std::string shortcut;  // normalised
  HotkeyMode mode = HotkeyMode::Ptt;
  OneShotSender<Status> reply;
};

class HotkeyService {
 public:
  virtual ~HotkeyService() = default;
  // Hands a request to the watcher. False when the watcher has closed: nothing was sent.
  virtual bool send(HotkeyRequest request) = 0;
};

// The mailbox a watcher thread receives its requests from.
class HotkeyMailbox final : public HotkeyService {
 public:
  bool send(HotkeyRequest request) override {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    requests_.send(std::move(request));
    if (waker_) waker_();
    return true;
  }
  // Called after each request is queued (the watcher ends its wait with it); empty: nothing.
  void set_waker(std::function<void()> waker) {
    std::lock_guard lock(mutex_);
    waker_ = std::move(waker);
  }
  std::optional<HotkeyRequest> recv_for(Timers& timers, std::chrono::milliseconds timeout) {
    return requests_.recv_for(timers, timeout);
  }
  std::optional<HotkeyRequest> try_recv() { return requests_.try_recv(); }
  // The watcher stops receiving: later sends fail, and the requests still queued are dropped
  // (which closes their replies).
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    while (requests_.try_recv()) {
    }
  }
  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  size_t size() const { return requests_.size(); }

 private:
  mutable std::mutex mutex_;
  bool closed_ = false;
  std::function<void()> waker_;
  Channel<HotkeyRequest> requests_;
};

}  // namespace tavrin
