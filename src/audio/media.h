#pragma once
// Pausing system media playback for a dictation and resuming it afterwards. A mark says
// whether this application paused something, and a list which players it paused; only those
// are resumed.

#include <optional>
#include <string>
#include <vector>

#include "platform/media_control.h"

namespace tavrin {

// Where the pause is recorded: the runtime's `media_paused` mark and `paused_players`, used
// with the runtime lock held by the caller.
struct MediaPauseSlot {
  std::optional<bool>& mark;
  std::vector<std::string>& players;
};

// What a pause left to resume, taken from its slot.
struct MediaPause {
  std::optional<bool> mark;
  std::vector<std::string> players;
};

// Inside start_recording, when muteSystemAudioDuringRecording is on: pauses the players that
// are playing and sets the mark (true: something was paused; false: nothing was playing or
// the query failed; none: every pause failed, after a WARN line). Never fails.
void pause_media_if_playing(MediaPauseSlot slot, platform::MediaControl& media);

// Takes the mark and the paused players, leaving none.
MediaPause take_media_pause(MediaPauseSlot slot);

// After the caller took the pause from its slot and released the runtime lock: when the mark is
// true, resumes the players it paused. A failure is logged as WARN
// "Failed to resume system audio playback after {reason}: {text}".
void resume_media_if_paused(platform::MediaControl& media, MediaPause pause, const std::string& reason);

// When the capture stream fails to start inside start_recording: takes the pause and resumes
// at once; a failure is logged as WARN "Failed to resume system audio playback: {}".
void resume_media_after_failed_start(MediaPauseSlot slot, platform::MediaControl& media);

}  // namespace tavrin
