// Pausing the playing media players for a dictation and resuming exactly those afterwards.
#include "audio/media.h"

#include <algorithm>

#include "base/logging.h"

namespace tavrin {

namespace {

constexpr const char* kTarget = "tavrin_lib::commands";

// Resumes the players; the first failure's text, if any.
std::optional<std::string> resume_players(platform::MediaControl& media, const std::vector<std::string>& players) {
  std::optional<std::string> failure;
  for (const auto& player : players) {
    Status resumed = media.resume(player);
    if (!resumed.ok() && !failure) failure = resumed.error().text();
  }
  return failure;
}

}  // namespace

void pause_media_if_playing(MediaPauseSlot slot, platform::MediaControl& media) {
  // Playback this application paused and has not resumed yet stays marked (with its players),
  // so that the resume at the end of this dictation brings it back.
  const bool already_paused = slot.mark == true;
  const std::vector<std::string> playing = media.playing_players();
  if (playing.empty()) {
    if (already_paused) return;
    slot.mark = false;
    slot.players.clear();
    return;
  }
  std::vector<std::string> paused;
  std::optional<std::string> failure;
  for (const auto& player : playing) {
    Status done = media.pause(player);
    if (done.ok()) {
      paused.push_back(player);
    } else if (!failure) {
      failure = done.error().text();
    }
  }
  if (failure) log_warn(kTarget, "Failed to pause system audio during recording: {}", *failure);
  if (already_paused) {
    for (auto& player : paused) {
      if (std::find(slot.players.begin(), slot.players.end(), player) == slot.players.end()) {
        slot.players.push_back(std::move(player));
      }
    }
    return;
  }
  if (paused.empty()) {
    slot.mark.reset();
  } else {
    slot.mark = true;
  }
  slot.players = std::move(paused);
}

MediaPause take_media_pause(MediaPauseSlot slot) {
  MediaPause pause{slot.mark, std::move(slot.players)};
  slot.mark.reset();
  slot.players.clear();
  return pause;
}

void resume_media_if_paused(platform::MediaControl& media, MediaPause pause, const std::string& reason) {
  if (pause.mark != true) return;
  if (auto failure = resume_players(media, pause.players)) {
    log_warn(kTarget, "Failed to resume system audio playback after {}: {}", reason, *failure);
  }
}

void resume_media_after_failed_start(MediaPauseSlot slot, platform::MediaControl& media) {
  MediaPause pause = take_media_pause(slot);
  if (pause.mark != true) return;
  if (auto failure = resume_players(media, pause.players)) {
    log_warn(kTarget, "Failed to resume system audio playback: {}", *failure);
  }
}

}  // namespace tavrin
