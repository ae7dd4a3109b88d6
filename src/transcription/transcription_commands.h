#pragma once
// The speech engine's commands: model options, downloads, onboarding.

#include "app/commands.h"
#include "transcription/model_download.h"

namespace tavrin {

// get_whisper_model_options, download_whisper_model, get_onboarding_state, complete_onboarding.
// Downloads fetch from `downloads` (the hosted files unless the program was given others).
void register_transcription_commands(Dispatcher& dispatcher, DownloadSettings downloads = DownloadSettings::builtin());

}  // namespace tavrin
