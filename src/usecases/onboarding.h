#pragma once
// Whether the first-run onboarding is complete, its completion with the chosen profile, and the
// commands of both.

#include <string>

#include "base/json.h"
#include "runtime/commands.h"
#include "runtime/state.h"

namespace tavrin {

struct OnboardingState {
  bool completed = false;
  bool has_installed_model = false;
  std::string active_profile;
  std::string recommended_profile;
};

Json to_json(const OnboardingState& state);

// The state for the runtime's settings and model folders, with the recommended profile
// (recommend_model_profile, asked before the runtime lock was taken); the guard is released while
// the onboarding row is read (the database has its own lock) and held again afterwards.
OnboardingState read_onboarding_state(SharedRuntime::Guard& runtime, WhisperModelProfile recommended);

struct OnboardingOutcome {
  std::optional<OnboardingState> state;  // on success
  std::string error;                     // the rejection text otherwise
  bool ok() const { return state.has_value(); }
};

// Saves the chosen profile, marks onboarding complete and announces the new settings.
OnboardingOutcome complete_onboarding(AppHandle& app, SharedRuntime& runtime, const std::string& profile_text);

// get_onboarding_state and complete_onboarding.
void register_onboarding_commands(Dispatcher& dispatcher);

}  // namespace tavrin
