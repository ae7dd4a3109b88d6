#pragma once
// The speech engine's commands: model options, downloads, onboarding.

#include "app/commands.h"

namespace tavrin {

// get_whisper_model_options, download_whisper_model, get_onboarding_state, complete_onboarding.
void register_transcription_commands(Dispatcher& dispatcher);

}  // namespace tavrin
