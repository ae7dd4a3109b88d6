// The first-run onboarding: its completion state, its completion (the chosen model becomes the
// settings' profile, announced to the windows) and their commands.
#include "usecases/onboarding.h"

#include <mutex>

#include "base/logging.h"
#include "storage/database.h"
#include "storage/settings_json.h"
#include "storage/settings_store.h"
#include "transcription/model_catalog.h"
#include "usecases/settings_commands.h"
#include "usecases/storage_commands.h"

namespace tavrin {

namespace {
constexpr const char* kOnboardingKey = "onboarding_complete";
}  // namespace

Json to_json(const OnboardingState& s) {
  Json j = Json::object();
  j["completed"] = s.completed;
  j["hasInstalledModel"] = s.has_installed_model;
  j["activeProfile"] = s.active_profile;
  j["recommendedProfile"] = s.recommended_profile;
  return j;
}

OnboardingState read_onboarding_state(SharedRuntime::Guard& rt, WhisperModelProfile recommended) {
  const WhisperModelProfile active = rt->settings.whisper_model_profile;
  const bool installed = is_model_installed(rt->model_dirs, active);
  std::optional<std::string> row;
  if (std::shared_ptr<Database> db = rt->db) {
    // The row is read with the runtime lock released: the file may be locked by another program.
    rt.unlock();
    {
      auto conn = db->lock();
      row = get_setting(*conn, kOnboardingKey);
    }
    rt.relock();
  }
  OnboardingState state;
  state.completed = row.has_value() && *row == "true" && installed;
  state.has_installed_model = installed;
  state.active_profile = to_text(active);
  state.recommended_profile = to_text(recommended);
  return state;
}

OnboardingOutcome complete_onboarding(AppHandle& app, SharedRuntime& runtime, const std::string& profile_text) {
  OnboardingOutcome outcome;
  auto chosen = parse_whisper_model_profile(profile_text);
  if (!chosen) {
    outcome.error = "Unknown transcription model profile: " + profile_text;
    return outcome;
  }

  // Asked before the lock: the first look at the GPUs in a process can take a while.
  const WhisperModelProfile recommended = recommend_model_profile(app.platform().gpu_devices.get()).first;
  // One change of the settings at a time: an update_settings saved meanwhile would be overwritten
  // by the record read here.
  std::lock_guard<std::mutex> one_change(settings_changes());
  auto rt = runtime.lock();
  if (!is_model_installed(rt->model_dirs, *chosen)) {
    outcome.error = "Transcription model is not installed yet.";
    return outcome;
  }
  Settings next = clone_settings(rt->settings);
  next.whisper_model_profile = *chosen;
  if (*chosen != rt->settings.whisper_model_profile) {
    rt->speech_backend.reset();
    rt->speech_backend_profile.reset();
  }
  std::shared_ptr<Database> db = rt->db;
  if (!db) {
    outcome.error = AppError::database("the database is not open").display();
    return outcome;
  }
  // The writes run with the runtime lock released: the file may be locked by another program.
  rt.unlock();
  {
    auto conn = db->lock();
    if (Status saved = save_settings(*conn, next, app.clock()); !saved.ok()) {
      outcome.error = saved.error().display();
      return outcome;
    }
    if (Status marked = set_setting(*conn, kOnboardingKey, "true", now_utc_timestamp(app.clock())); !marked.ok()) {
      outcome.error = marked.error().display();
      return outcome;
    }
  }
  rt.relock();
  rt->settings = next;
  if (Status sent = emit_settings_updated(app, rt->settings); !sent) {
    log_warn("tavrin_lib::transcription", "Failed to emit settings-updated: {}", sent.error().display());
  }
  OnboardingState state;
  state.completed = true;
  state.has_installed_model = true;
  state.active_profile = to_text(*chosen);
  state.recommended_profile = to_text(recommended);
  outcome.state = std::move(state);
  return outcome;
}

void register_onboarding_commands(Dispatcher& dispatcher) {
  // The recommendation is made before the runtime lock is taken: the first look at the GPUs in
  // a process sets up the GPU backend, which can take a good part of a second.
  dispatcher.add("get_onboarding_state", [](CommandContext& ctx) -> CommandOutcome {
    const WhisperModelProfile recommended = recommend_model_profile(ctx.app().platform().gpu_devices.get()).first;
    OnboardingState state;
    {
      auto rt = ctx.runtime().lock();
      state = read_onboarding_state(rt, recommended);
    }
    return to_json(state);
  });

  dispatcher.add("complete_onboarding", [](CommandContext& ctx) -> CommandOutcome {
    const auto profile = ctx.arg<std::string>("profile");
    OnboardingOutcome outcome = complete_onboarding(ctx.app(), ctx.runtime(), profile);
    if (!outcome.ok()) return CommandOutcome::fail(outcome.error);
    return to_json(*outcome.state);
  });
}

}  // namespace tavrin
