// The shared runtime state, its lock and the status snapshot sent to the pages.
#include "runtime/state.h"

#include "base/logging.h"

namespace tavrin {

const char* to_text(AppStatus status) {
  static constexpr const char* kTexts[] = {"idle", "recording", "transcribing", "done", "error"};
  return kTexts[static_cast<int>(status)];
}

Json to_json(const AppState& state) {
  Json j = Json::object();
  j["status"] = to_text(state.status);
  j["lastTranscript"] = state.last_transcript ? Json(*state.last_transcript) : Json(nullptr);
  j["errorMessage"] = state.error_message ? Json(*state.error_message) : Json(nullptr);
  return j;
}

SharedRuntime::Guard::Guard(SharedRuntime& owner) : lock_(owner.mutex_), runtime_(&owner.runtime_) {
  note_runtime_lock(1);
}

SharedRuntime::Guard::Guard(SharedRuntime& owner, std::try_to_lock_t)
    : lock_(owner.mutex_, std::try_to_lock), runtime_(&owner.runtime_) {
  if (lock_.owns_lock()) note_runtime_lock(1);
}

SharedRuntime::Guard::~Guard() {
  if (lock_.owns_lock()) note_runtime_lock(-1);
}

SharedRuntime::Guard::Guard(Guard&& other) noexcept : lock_(std::move(other.lock_)), runtime_(other.runtime_) {}

void SharedRuntime::Guard::unlock() {
  check(lock_.owns_lock(), "the runtime lock is released twice");
  lock_.unlock();
  note_runtime_lock(-1);
}

void SharedRuntime::Guard::relock() {
  check(!on_main_thread(), "the main thread waits for the runtime lock");
  check(!lock_.owns_lock(), "the runtime lock is taken twice by one guard");
  lock_.lock();
  note_runtime_lock(1);
}

SharedRuntime::Guard SharedRuntime::lock() {
  check(!on_main_thread(), "the main thread waits for the runtime lock");
  return Guard(*this);
}

std::optional<SharedRuntime::Guard> SharedRuntime::try_lock() {
  Guard guard(*this, std::try_to_lock);
  if (!guard.owns_lock()) return std::nullopt;
  return std::optional<Guard>(std::move(guard));
}

std::shared_ptr<Database> SharedRuntime::database() {
  auto guard = lock();
  return guard->db;
}

bool begin_delivery(SharedRuntime::Guard& runtime) {
  if (runtime->quit_stage == QuitStage::Closed) return false;
  runtime->delivering = true;
  return true;
}

void end_delivery(SharedRuntime::Guard& runtime) { runtime->delivering = false; }

Status AppHandle::emit(std::string_view event, const Json& payload) {
  return platform_.framework.emit_all(event, to_json_text(payload));
}

void emit_state_changed(AppHandle& app, const AppState& state) {
  try {
    if (auto s = app.emit("state-changed", to_json(state)); !s.ok()) {
      log_warn("tavrin_lib::state", "Failed to emit state-changed: {}", s.error().display());
    }
  } catch (const std::exception& e) {
    log_warn("tavrin_lib::state", "Failed to emit state-changed: {}", e.what());
  }
}

void announce_status_change(AppHandle& app, SharedRuntime::Guard& runtime) {
  emit_state_changed(app, runtime->state);
  if (app.update_tray_tooltip) app.update_tray_tooltip(runtime);
  if (app.refresh_overlay) app.refresh_overlay(runtime);
}

}  // namespace tavrin
