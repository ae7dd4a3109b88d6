#pragma once
// The audio commands: the microphone list and the microphone test, which shows its recording
// in the application's status.

#include "runtime/commands.h"
#include "runtime/state.h"

namespace tavrin {

inline constexpr const char* kMicTestRefusedText =
    "Cannot test the microphone while a dictation is recording or transcribing";

// The test_microphone command body, also run by the tray's item: refused while a dictation is
// recording or transcribing; otherwise status recording, the test on the blocking pool, status
// idle (through a separate task after a failure). Answers null or the failure's text.
CommandOutcome test_microphone(AppHandle& app, const RuntimeHandle& runtime);

// list_microphones and test_microphone.
void register_audio_commands(Dispatcher& dispatcher);

}  // namespace tavrin
