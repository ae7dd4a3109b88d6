#pragma once
// The dictation commands of the dispatcher.

#include "runtime/commands.h"

namespace tavrin {

// start_recording, stop_recording_and_transcribe, toggle_recording, transcribe_audio_file.
void register_dictation_commands(Dispatcher& dispatcher);

}  // namespace tavrin
