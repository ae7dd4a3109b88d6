#pragma once
// The shortcut watcher: registers the shortcut (retrying while that fails), watches it, turns
// presses and releases into dictation tasks, and applies the shortcut changes that the settings
// send it. Its state belongs to its own thread; tick() is one round of its loop. Between rounds
// it sleeps until the system sends something, a request comes or the next due time: every 20 ms
// only while bare modifiers are watched or a held combination's release is read from key states.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>
#include <string>
#include <vector>

#include "base/clock.h"
#include "dictation/hotkey_registration.h"
#include "platform/hotkey_source.h"
#include "records/hotkey_request.h"

namespace tavrin {

// What a press or release starts. Each runs a dictation command to its end and drops its result.
struct HotkeyTasks {
  std::function<void()> toggle;  // toggle_recording
  std::function<void()> start;   // start_recording
  std::function<void()> stop;    // stop_recording_and_transcribe
};

// Hands a task to the executor that runs the watcher's tasks one after another, in the order
// given: a stop never overtakes the start before it.
using HotkeyTaskPoster = std::function<void(std::function<void()>)>;

inline constexpr std::chrono::milliseconds kHotkeyTick{20};
inline constexpr uint8_t kModifierReleaseTicks = 5;    // no group down
inline constexpr uint8_t kModifierPartialTicks = 50;   // some but not all groups down

// The delay before the next registration attempt after `failures` failed ones: 1, 2, 5, 10, then 30 s.
std::chrono::seconds hotkey_retry_delay(uint32_t failures);

const char* hotkey_mode_name(HotkeyMode mode);  // "Toggle" or "Ptt"

class HotkeyWatcher {
 public:
  // `clock` gives the (monotonic) time that registration retries are scheduled by. `hotkey`
  // and `mode` are the stored settings, as loaded.
  HotkeyWatcher(platform::HotkeySource& source, std::shared_ptr<HotkeyMailbox> requests, const Clock& clock,
                HotkeyTasks tasks, HotkeyTaskPoster post, std::string hotkey, HotkeyMode mode);

  // One round: dispatch the system's messages, apply waiting requests, register while nothing
  // is, read the shortcut's events and start their tasks. Never waits. Bare modifiers are read
  // at most once per 20 ms of the clock, so their release counts stay in 20 ms ticks however
  // often the round runs.
  void tick();

  // How long the loop may sleep after a round: until the next registration attempt while
  // nothing is registered, until the next 20 ms tick while bare modifiers are watched or a held
  // combination's release is read from key states, else without limit (nothing).
  std::optional<std::chrono::milliseconds> next_wait() const;

  // Runs rounds until `stop` is requested, waiting between them on the source (see next_wait()).
  void run(std::stop_token stop, Timers& timers);

  const std::string& current_hotkey() const { return hotkey_; }
  HotkeyMode current_mode() const { return mode_; }
  const HotkeyRegistration& registration() const { return registration_; }
  uint32_t failures() const { return failures_; }
  uint64_t next_attempt_ms() const { return next_attempt_ms_; }

 private:
  enum class Event { Pressed, Released };

  void apply(HotkeyRequest& request);
  Status apply_change(const std::string& text);
  void poll_modifiers(ModifierOnly& reg, std::vector<Event>& events);
  void drain_registered(const Registered& reg, std::vector<Event>& events);
  void respond(Event event);
  void drop_registration_after_failed_restore(ParsedHotkey old, const AppError& error);

  platform::HotkeySource& source_;
  std::shared_ptr<HotkeyMailbox> requests_;
  const Clock& clock_;
  HotkeyTasks tasks_;
  HotkeyTaskPoster post_;
  std::string hotkey_;
  HotkeyMode mode_;
  HotkeyRegistration registration_;
  uint64_t next_attempt_ms_;
  uint64_t next_poll_ms_ = 0;  // bare modifiers: the time of the next read
  uint32_t failures_ = 0;
};

class AppHandle;
class SharedRuntime;

// The tasks of the shortcut: the dictation commands on the shared runtime, results dropped.
HotkeyTasks hotkey_tasks(AppHandle& app, std::shared_ptr<SharedRuntime> runtime);

// The watcher on a thread of its own, with the platform's shortcut source and its tasks on one
// serial executor of the runtime. Dropping it stops the thread and closes the mailbox, so that
// later shortcut changes fail at once instead of waiting for an answer.
class HotkeyWatcherThread {
 public:
  ~HotkeyWatcherThread();
  // The receiving end of the requests; the runtime keeps it as its hotkey service.
  const std::shared_ptr<HotkeyMailbox>& mailbox() const { return mailbox_; }

 private:
  friend std::unique_ptr<HotkeyWatcherThread> start_hotkey_watcher(AppHandle&, std::shared_ptr<HotkeyMailbox>,
                                                                   HotkeyTasks, std::string, HotkeyMode);
  HotkeyWatcherThread() = default;
  std::shared_ptr<HotkeyMailbox> mailbox_;
  std::shared_ptr<platform::HotkeySource> source_;
  std::unique_ptr<HotkeyWatcher> watcher_;
  std::jthread thread_;
};

// Creates the mailbox and starts the watcher with the stored `hotkey` and `mode`. Logs what the
// session means for shortcuts (no display, XWayland) as a WARN first. Without a shortcut source
// in the platform bundle nothing is started and nullptr comes back.
std::unique_ptr<HotkeyWatcherThread> start_hotkey_watcher(AppHandle& app, HotkeyTasks tasks, std::string hotkey,
                                                          HotkeyMode mode);
// The same with a mailbox made beforehand (the one the runtime already holds as its service).
std::unique_ptr<HotkeyWatcherThread> start_hotkey_watcher(AppHandle& app, std::shared_ptr<HotkeyMailbox> mailbox,
                                                          HotkeyTasks tasks, std::string hotkey, HotkeyMode mode);

}  // namespace tavrin
