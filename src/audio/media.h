#pragma once
// Pausing system media playback for a dictation and resuming it afterwards. The mark
// `media_paused` of the runtime says whether this application paused something; the players it
// paused are remembered here, and only those are resumed.

#include <optional>
#include <string>

#include "app/state.h"

namespace tavrin {

// Inside start_recording, lock held, when muteSystemAudioDuringRecording is on: pauses the
// players that are playing and sets the mark (true: something was paused; false: nothing was
// playing or the query failed; none: every pause failed, after a WARN line). Never fails.
void pause_media_if_playing(AppRuntime& runtime);

// After the caller took the mark under the lock and released the lock: when the mark is true,
// resumes the players paused by the last pause. A failure is logged as WARN
// "Failed to resume system audio playback after {reason}: {text}".
void resume_media_if_paused(std::optional<bool> mark, const std::string& reason);

// Takes the mark under the lock (leaving none), releases it, then as resume_media_if_paused.
void resume_media_after(const RuntimeHandle& runtime, const std::string& reason);

// When the capture stream fails to start inside start_recording (lock held): takes the mark and
// resumes at once; a failure is logged as WARN "Failed to resume system audio playback: {}".
void resume_media_after_failed_start(AppRuntime& runtime);

}  // namespace tavrin
