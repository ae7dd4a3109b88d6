#include "app/state.h"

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

Status AppHandle::emit(std::string_view event, const Json& payload) {
  return framework_.emit_all(event, to_json_text(payload));
}

void emit_state_changed(AppHandle& app, const AppState& state) {
  try {
    (void)app.emit("state-changed", to_json(state));
  } catch (...) {
  }
}

void announce_status_change(AppHandle& app, AppRuntime& runtime) {
  emit_state_changed(app, runtime.state);
  if (app.update_tray_tooltip) app.update_tray_tooltip(runtime);
  if (app.refresh_overlay) app.refresh_overlay(runtime);
}

}  // namespace tavrin
