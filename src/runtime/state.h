#pragma once
// The one shared runtime state, its lock, the status snapshot and the application handle.

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "base/thread_checks.h"
#include "platform/platform.h"
#include "records/hotkey_request.h"
#include "records/records.h"
#include "runtime/tasks.h"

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

// How far the end of the application has come, as the dictations see it. While a quit waits
// for the dictation under way no other one starts; once closed, no dictation starts, pastes
// its text or writes its rows any more (what is pasted or written after the rows are kept at
// exit would be lost without a word).
enum class QuitStage : uint8_t { Running, Waiting, Closed };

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
  std::vector<std::string> paused_players;  // the players the last pause paused, resumed by the next resume
  std::shared_ptr<WhisperBackend> speech_backend;
  std::optional<WhisperModelProfile> speech_backend_profile;  // the profile speech_backend was loaded for
  std::shared_ptr<Database> db;
  std::shared_ptr<HotkeyService> hotkey_service;
  std::optional<uint64_t> overlay_hidden_until;
  ModelDirs model_dirs;
  QuitStage quit_stage = QuitStage::Running;
  bool delivering = false;               // a transcription is pasting its text or writing its rows
  bool transcription_abandoned = false;  // the dictations were closed while one was under way
};

// The runtime behind its one lock. Every read or write of a field happens through a Guard;
// code that needs the lock held takes `SharedRuntime::Guard&`.
class SharedRuntime {
 public:
  class Guard {
   public:
    explicit Guard(SharedRuntime& owner);
    Guard(SharedRuntime& owner, std::try_to_lock_t);
    ~Guard();
    Guard(Guard&& other) noexcept;
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    AppRuntime* operator->() {
      check(lock_.owns_lock(), "the runtime is used after its lock was released");
      return runtime_;
    }
    AppRuntime& operator*() {
      check(lock_.owns_lock(), "the runtime is used after its lock was released");
      return *runtime_;
    }
    void unlock();
    void relock();
    bool owns_lock() const { return lock_.owns_lock(); }

   private:
    std::unique_lock<std::mutex> lock_;
    AppRuntime* runtime_;
  };

  explicit SharedRuntime(AppRuntime runtime) : runtime_(std::move(runtime)) {}
  // Waits for the lock. Never on the main thread: a worker that holds the lock may be waiting
  // for the main thread (the tray tooltip).
  Guard lock();
  // The lock if it is free right now (the main thread at start-up), none otherwise.
  std::optional<Guard> try_lock();
  // The database connection, taken in a short hold of the lock. Its statements then run under
  // the connection's own lock, with this one released.
  std::shared_ptr<Database> database();

 private:
  std::mutex mutex_;
  AppRuntime runtime_;
};

using RuntimeHandle = std::shared_ptr<SharedRuntime>;

// The application handle: what a command, a timer task or a background job needs beyond the
// runtime state. It outlives every task.
class AppHandle {
 public:
  AppHandle(platform::Platform platform, TaskRuntime& tasks, Clock& clock, Timers& timers)
      : platform_(std::move(platform)), tasks_(tasks), clock_(clock), timers_(timers) {}

  // The platform layer the application was given (tests replace members before use).
  platform::Platform& platform() { return platform_; }
  platform::Framework& framework() { return platform_.framework; }
  platform::AudioHost& audio_host() { return *platform_.audio_host; }
  platform::MediaControl& media_control() { return *platform_.media_control; }
  platform::Clipboard& clipboard() { return *platform_.clipboard; }
  platform::KeyInjector& key_injector() { return *platform_.key_injector; }
  const std::shared_ptr<platform::HotkeySource>& hotkey_source() { return platform_.hotkey_source; }
  TaskRuntime& tasks() { return tasks_; }
  Clock& clock() { return clock_; }
  Timers& timers() { return timers_; }

  // Emits an event with a JSON payload to every window.
  Status emit(std::string_view event, const Json& payload);

  // Called after a status or error-message change, in this order, with the lock held; the
  // shell installs the tray tooltip update and the overlay refresh. Empty until then. They
  // run on a worker: window work goes to the main thread through the framework's post.
  std::function<void(SharedRuntime::Guard&)> update_tray_tooltip;
  std::function<void(SharedRuntime::Guard&)> refresh_overlay;

 private:
  platform::Platform platform_;
  TaskRuntime& tasks_;
  Clock& clock_;
  Timers& timers_;
};

// A dictation or file transcription about to paste its text or write its rows marks that it
// delivers; false, and nothing is marked, once the dictations are closed: it then stops there.
// end_delivery() clears the mark. The caller holds the lock.
bool begin_delivery(SharedRuntime::Guard& runtime);
void end_delivery(SharedRuntime::Guard& runtime);

// Emits "state-changed" with the snapshot; failures are dropped. The caller holds the lock.
void emit_state_changed(AppHandle& app, const AppState& state);

// After a change of status or error message: "state-changed", the tray tooltip, the overlay.
void announce_status_change(AppHandle& app, SharedRuntime::Guard& runtime);

}  // namespace tavrin
