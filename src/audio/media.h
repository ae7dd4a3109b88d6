#pragma once
// Pausing system media playback for a dictation and resuming it afterwards. The mark
// `media_paused` of the runtime says whether this application paused something, and
// `paused_players` which players it paused; only those are resumed.

#include <optional>
#include <string>
#include <vector>

#include "app/state.h"
#include "platform/media_control.h"

namespace tavrin {

// What a pause left to resume, taken from the runtime under the lock.
struct MediaPause {
  std::optional<bool> mark;
  std::vector<std::string> players;
};

// Inside start_recording, when muteSystemAudioDuringRecording is on: pauses the players that
// are playing and sets the mark (true: something was paused; false: nothing was playing or
// the query failed; none: every pause failed, after a WARN line). Never fails.
void pause_media_if_playing(SharedRuntime::Guard& runtime, platform::MediaControl& media);

// Takes the mark and the paused players, leaving none.
MediaPause take_media_pause(SharedRuntime::Guard& runtime);

// After the caller took the pause under the lock and released the lock: when the mark is
// true, resumes the players it paused. A failure is logged as WARN
// "Failed to resume system audio playback after {reason}: {text}".
void resume_media_if_paused(platform::MediaControl& media, MediaPause pause, const std::string& reason);

// Takes the pause under the lock, releases it, then as resume_media_if_paused.
void resume_media_after(platform::MediaControl& media, const RuntimeHandle& runtime, const std::string& reason);

// When the capture stream fails to start inside start_recording: takes the pause and resumes
// at once; a failure is logged as WARN "Failed to resume system audio playback: {}".
void resume_media_after_failed_start(SharedRuntime::Guard& runtime, platform::MediaControl& media);

}  // namespace tavrin
