// Pausing the playing media players for a dictation and resuming exactly those afterwards.
#include "audio/media.h"

#include <algorithm>

#include "app/logging.h"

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

void pause_media_if_playing(SharedRuntime::Guard& runtime, platform::MediaControl& media) {
  // Playback this application paused and has not resumed yet stays marked (with its players),
  // so that the resume at the end of this dictation brings it back.
  const bool already_paused = runtime->media_paused == true;
  const std::vector<std::string> playing = media.playing_players();
  if (playing.empty()) {
    if (already_paused) return;
    runtime->media_paused = false;
    runtime->paused_players.clear();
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
      if (std::find(runtime->paused_players.begin(), runtime->paused_players.end(), player) ==
          runtime->paused_players.end()) {
        runtime->paused_players.push_back(std::move(player));
      }
    }
    return;
  }
  if (paused.empty()) {
    runtime->media_paused.reset();
  } else {
    runtime->media_paused = true;
  }
  runtime->paused_players = std::move(paused);
}

MediaPause take_media_pause(SharedRuntime::Guard& runtime) {
  MediaPause pause{runtime->media_paused, std::move(runtime->paused_players)};
  runtime->media_paused.reset();
  runtime->paused_players.clear();
  return pause;
}

void resume_media_if_paused(platform::MediaControl& media, MediaPause pause, const std::string& reason) {
  if (pause.mark != true) return;
  if (auto failure = resume_players(media, pause.players)) {
    log_warn(kTarget, "Failed to resume system audio playback after {}: {}", reason, *failure);
  }
}

void resume_media_after(platform::MediaControl& media, const RuntimeHandle& runtime, const std::string& reason) {
  MediaPause pause;
  {
    auto rt = runtime->lock();
    pause = take_media_pause(rt);
  }
  resume_media_if_paused(media, std::move(pause), reason);
}

void resume_media_after_failed_start(SharedRuntime::Guard& runtime, platform::MediaControl& media) {
  MediaPause pause = take_media_pause(runtime);
  if (pause.mark != true) return;
  if (auto failure = resume_players(media, pause.players)) {
    log_warn(kTarget, "Failed to resume system audio playback: {}", *failure);
  }
}

}  // namespace tavrin
