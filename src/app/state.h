#pragma once
// The one shared runtime state, its lock, the status snapshot and the application handle.

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/clock.h"
#include "app/json.h"
#include "app/tasks.h"
#include "dictation/hotkey_request.h"
#include "platform/framework.h"
#include "storage/records.h"

namespace tavrin {

// Resources owned by the runtime, defined by their own subsystems.
struct CaptureDevice;
class Recorder;
class WhisperBackend;
class Database;

enum class AppStatus : uint8_t { Idle, Recording, Transcribing, Done, Error };
const char* to_text(AppStatus status);

struct AppState {
  AppStatus status = AppStatus::Idle;
  std::optional<std::string> last_transcript;
  std::optional<std::string> error_message;
  bool operator==(const AppState&) const = default;
};

Json to_json(const AppState& state);

struct AppRuntime {
  AppState state;
  Settings settings;
  Transforms transforms;
  std::shared_ptr<CaptureDevice> capture_device;
  std::shared_ptr<Recorder> recorder;
  std::optional<uint64_t> recording_started_at;
  uint64_t recording_generation = 0;
  std::optional<uint64_t> last_completed_generation;
  std::optional<bool> media_paused;
  std::shared_ptr<WhisperBackend> speech_backend;
  std::optional<WhisperModelProfile> speech_backend_profile;  // the profile speech_backend was loaded for
  std::shared_ptr<Database> db;
  std::shared_ptr<HotkeyChannel> hotkey_service;
  std::optional<uint64_t> overlay_hidden_until;
  std::array<std::filesystem::path, 2> model_dirs;
};

// The runtime behind its one lock. Every read or write of a field happens through lock().
class SharedRuntime {
 public:
  class Guard {
   public:
    explicit Guard(SharedRuntime& owner) : lock_(owner.mutex_), runtime_(owner.runtime_) {}
    AppRuntime* operator->() { return &runtime_; }
    AppRuntime& operator*() { return runtime_; }
    void unlock() { lock_.unlock(); }
    void relock() { lock_.lock(); }

   private:
    std::unique_lock<std::mutex> lock_;
    AppRuntime& runtime_;
  };

  explicit SharedRuntime(AppRuntime runtime) : runtime_(std::move(runtime)) {}
  Guard lock() { return Guard(*this); }

 private:
  std::mutex mutex_;
  AppRuntime runtime_;
};

using RuntimeHandle = std::shared_ptr<SharedRuntime>;

// The application handle: what a command, a timer task or a background job needs beyond the
// runtime state. It outlives every task.
class AppHandle {
 public:
  AppHandle(platform::Framework& framework, TaskRuntime& tasks, Clock& clock, Timers& timers)
      : framework_(framework), tasks_(tasks), clock_(clock), timers_(timers) {}

  platform::Framework& framework() { return framework_; }
  TaskRuntime& tasks() { return tasks_; }
  Clock& clock() { return clock_; }
  Timers& timers() { return timers_; }

  // Emits an event with a JSON payload to every window.
  Status emit(std::string_view event, const Json& payload);

  // Called after a status or error-message change, in this order, with the lock held; the
  // shell installs the tray tooltip update and the overlay refresh. Empty until then.
  std::function<void(AppRuntime&)> update_tray_tooltip;
  std::function<void(AppRuntime&)> refresh_overlay;

 private:
  platform::Framework& framework_;
  TaskRuntime& tasks_;
  Clock& clock_;
  Timers& timers_;
};

// Emits "state-changed" with the snapshot; failures are dropped. The caller holds the lock.
void emit_state_changed(AppHandle& app, const AppState& state);

// After a change of status or error message: "state-changed", the tray tooltip, the overlay.
// The caller holds the lock.
void announce_status_change(AppHandle& app, AppRuntime& runtime);

}  // namespace tavrin
