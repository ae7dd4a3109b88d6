#pragma once
// An in-process shortcut system for tests: combinations that other programs hold, keys that are
// down, presses and releases of registered combinations, and a record of every call.

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/hotkey_source.h"

namespace tavrin::platform {

class FakeHotkeySource final : public HotkeySource {
 public:
  Result<HotkeyWindow> create_window() override;
  void destroy_window(HotkeyWindow window) override;
  std::optional<HotkeyFailure> register_hotkey(HotkeyWindow window, uint32_t id, uint32_t modifiers,
                                               int32_t virtual_key) override;
  std::optional<HotkeyFailure> unregister_hotkey(HotkeyWindow window, uint32_t id) override;
  void dispatch() override;
  std::optional<HotkeyEvent> next_event() override;
  void wait(Timers& timers, std::optional<std::chrono::milliseconds> timeout) override;
  void wake() override;
  bool watching_release() const override;
  bool key_down(int32_t virtual_key) override;
  std::optional<std::string> session_warning() const override;

  // --- the simulated system ----------------------------------------------------------
  // Another program holds (or lets go of) the combination.
  void hold_elsewhere(uint32_t modifiers, int32_t virtual_key, bool held = true);
  // Makes context creation, registration or unregistration fail with this text (empty: succeed).
  void fail_create(std::string text);
  void fail_register(std::string text);
  void fail_unregister(std::string text);
  // Keys the user holds, as key_down() reports them.
  void set_key(int32_t virtual_key, bool down);
  // The user presses a registered combination: Pressed is queued at the next dispatch().
  // Returns false when no registration matches (the system delivers nothing then).
  bool press(uint32_t modifiers, int32_t virtual_key);
  // The main key goes up: Released is queued at the next dispatch() for the combination down.
  void release(int32_t virtual_key);
  // Queues an event as if the system had sent it (any id).
  void queue_event(HotkeyEvent event);
  void set_session_warning(std::optional<std::string> text);

  // --- what the code under test did ----------------------------------------------------
  // In order: "create:W", "destroy:W", "register:W:ID", "unregister:W:ID" (failed calls too).
  std::vector<std::string> calls();
  void clear_calls();
  std::set<HotkeyWindow> live_windows();
  // (window, id) of every registration in force.
  std::set<std::pair<HotkeyWindow, uint32_t>> registrations();
  int dispatches();
  // Waits that ended (woken, events pending or timed out).
  int waits();

 private:
  struct Binding {
    uint32_t modifiers;
    int32_t virtual_key;
  };
  mutable std::mutex mutex_;
  std::condition_variable wake_cv_;
  bool woken_ = false;
  int waits_ = 0;
  std::set<uint32_t> held_ids_;  // pressed and not yet released
  std::optional<std::string> session_warning_;
  HotkeyWindow next_window_ = 1;
  std::set<HotkeyWindow> windows_;
  std::map<std::pair<HotkeyWindow, uint32_t>, Binding> bindings_;
  std::set<std::pair<uint32_t, int32_t>> held_elsewhere_;
  std::string create_error_, register_error_, unregister_error_;
  std::set<int32_t> keys_down_;
  std::deque<HotkeyEvent> pending_;  // delivered at the next dispatch()
  std::deque<HotkeyEvent> queue_;
  std::vector<std::string> calls_;
  int dispatches_ = 0;
};

}  // namespace tavrin::platform
