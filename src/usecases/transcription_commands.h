#pragma once
// The speech engine's commands: model options and downloads.

#include "runtime/commands.h"
#include "runtime/state.h"
#include "transcription/model_download.h"

namespace tavrin {

// What a download takes from the application: the active profile and the model folders read
// under the runtime lock, the GPU list, the blocking pool, and its progress emitted to every
// window as "whisper-model-download-progress" (the first failed emission of a download is logged;
// the page gets the next step).
DownloadContext download_context(AppHandle& app, SharedRuntime& runtime);

// get_whisper_model_options and download_whisper_model.
// Downloads fetch from `downloads` (the hosted files unless the program was given others).
void register_transcription_commands(Dispatcher& dispatcher, DownloadSettings downloads = DownloadSettings::builtin());

}  // namespace tavrin
