#pragma once
// The dictation's media pause on the runtime: the audio library's pause and resume on the
// runtime's mark and players, with the runtime lock held by the caller.

#include "audio/media.h"
#include "runtime/state.h"

namespace tavrin {

inline MediaPauseSlot media_pause_slot(SharedRuntime::Guard& runtime) {
  return MediaPauseSlot{runtime->media_paused, runtime->paused_players};
}

inline void pause_media_if_playing(SharedRuntime::Guard& runtime, platform::MediaControl& media) {
  pause_media_if_playing(media_pause_slot(runtime), media);
}

inline MediaPause take_media_pause(SharedRuntime::Guard& runtime) { return take_media_pause(media_pause_slot(runtime)); }

inline void resume_media_after_failed_start(SharedRuntime::Guard& runtime, platform::MediaControl& media) {
  resume_media_after_failed_start(media_pause_slot(runtime), media);
}

}  // namespace tavrin
