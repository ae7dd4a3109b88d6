#include "audio/media.h"

#include <mutex>
#include <vector>

#include "app/logging.h"
#include "platform/media_control.h"

namespace tavrin {

namespace {

constexpr const char* kTarget = "tavrin_lib::commands";

std::mutex g_paused_mutex;
std::vector<std::string> g_paused_players;

// Resumes the remembered players; the first failure's text, if any.
std::optional<std::string> resume_paused_players() {
  std::vector<std::string> players;
  {
    std::lock_guard lock(g_paused_mutex);
    players.swap(g_paused_players);
  }
  auto control = platform::media_control();
  std::optional<std::string> failure;
  for (const auto& player : players) {
    Status resumed = control->resume(player);
    if (!resumed.ok() && !failure) failure = resumed.error().text();
  }
  return failure;
}

}  // namespace

void pause_media_if_playing(AppRuntime& runtime) {
  auto control = platform::media_control();
  const std::vector<std::string> playing = control->playing_players();
  if (playing.empty()) {
    runtime.media_paused = false;
    return;
  }
  std::vector<std::string> paused;
  std::optional<std::string> failure;
  for (const auto& player : playing) {
    Status done = control->pause(player);
    if (done.ok()) {
      paused.push_back(player);
    } else if (!failure) {
      failure = done.error().text();
    }
  }
  if (failure) log_warn(kTarget, "Failed to pause system audio during recording: {}", *failure);
  {
    std::lock_guard lock(g_paused_mutex);
    g_paused_players = paused;
  }
  if (paused.empty()) {
    runtime.media_paused.reset();
  } else {
    runtime.media_paused = true;
  }
}

void resume_media_if_paused(std::optional<bool> mark, const std::string& reason) {
  if (mark != true) return;
  if (auto failure = resume_paused_players()) {
    log_warn(kTarget, "Failed to resume system audio playback after {}: {}", reason, *failure);
  }
}

void resume_media_after(const RuntimeHandle& runtime, const std::string& reason) {
  std::optional<bool> mark;
  {
    auto rt = runtime->lock();
    mark = rt->media_paused;
    rt->media_paused.reset();
  }
  resume_media_if_paused(mark, reason);
}

void resume_media_after_failed_start(AppRuntime& runtime) {
  std::optional<bool> mark = runtime.media_paused;
  runtime.media_paused.reset();
  if (mark != true) return;
  if (auto failure = resume_paused_players()) {
    log_warn(kTarget, "Failed to resume system audio playback: {}", *failure);
  }
}

}  // namespace tavrin
