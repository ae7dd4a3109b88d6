#pragma once
// An unbounded multi-producer channel, and a one-shot reply channel. Waits are bounded by the
// timers of the one time source, so tests wait in virtual time.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "base/clock.h"

namespace tavrin {

template <class T>
class Channel {
 public:
  void send(T value) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(value));
    }
    cv_.notify_one();
  }

  std::optional<T> try_recv() {
    std::lock_guard lock(mutex_);
    return pop();
  }

  // The next value, or none when `timeout` passed on `timers` first.
  std::optional<T> recv_for(Timers& timers, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    timers.wait(lock, cv_, timeout, [this] { return !queue_.empty(); });
    return pop();
  }

  size_t size() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }

 private:
  std::optional<T> pop() {
    if (queue_.empty()) return std::nullopt;
    T value = std::move(queue_.front());
    queue_.pop_front();
    return value;
  }

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<T> queue_;
};

// One answer, sent once; later answers are ignored. The sending side may close it without an
// answer (OneShotSender does when it is dropped); the receiver may give up waiting.
template <class T>
class OneShot {
 public:
  bool send(T value) {
    {
      std::lock_guard lock(mutex_);
      if (value_ || closed_) return false;
      value_ = std::move(value);
    }
    cv_.notify_all();
    return true;
  }

  // No answer will come.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    cv_.notify_all();
  }

  // Closed without an answer.
  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_ && !value_;
  }

  // The answer, or none when the sender closed or `timeout` passed on `timers` first.
  std::optional<T> wait_for(Timers& timers, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    timers.wait(lock, cv_, timeout, [this] { return value_.has_value() || closed_; });
    if (!value_) return std::nullopt;
    std::optional<T> out = std::move(value_);
    value_.reset();
    closed_ = true;  // answered once
    return out;
  }

  std::optional<T> try_take() {
    std::lock_guard lock(mutex_);
    if (!value_) return std::nullopt;
    std::optional<T> out = std::move(value_);
    value_.reset();
    closed_ = true;
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<T> value_;
  bool closed_ = false;
};

// The sending half of a OneShot: answers once, and closes it when dropped unanswered.
template <class T>
class OneShotSender {
 public:
  OneShotSender() = default;
  explicit OneShotSender(std::shared_ptr<OneShot<T>> slot) : slot_(std::move(slot)) {}
  OneShotSender(OneShotSender&& other) noexcept = default;
  OneShotSender& operator=(OneShotSender&& other) noexcept {
    if (this != &other) {
      release();
      slot_ = std::move(other.slot_);
    }
    return *this;
  }
  OneShotSender(const OneShotSender&) = delete;
  OneShotSender& operator=(const OneShotSender&) = delete;
  ~OneShotSender() { release(); }

  bool send(T value) {
    if (!slot_) return false;
    bool sent = slot_->send(std::move(value));
    slot_.reset();
    return sent;
  }
  explicit operator bool() const { return slot_ != nullptr; }

 private:
  void release() {
    if (slot_) slot_->close();
    slot_.reset();
  }
  std::shared_ptr<OneShot<T>> slot_;
};

}  // namespace tavrin
