// The in-process media control for tests: named players and the record of pauses and resumes.
#include "platform/fakes/fake_media_control.h"

namespace tavrin::platform {

std::vector<std::string> FakeMediaControl::playing_players() {
  std::lock_guard lock(mutex_);
  ++queries_;
  std::vector<std::string> out;
  for (const auto& [name, playing] : players_)
    if (playing) out.push_back(name);
  return out;
}

Status FakeMediaControl::pause(const std::string& player) {
  std::lock_guard lock(mutex_);
  calls_.push_back("pause:" + player);
  if (pause_error_) return AppError::other(*pause_error_);
  for (auto& [name, playing] : players_)
    if (name == player) playing = false;
  return {};
}

Status FakeMediaControl::resume(const std::string& player) {
  std::lock_guard lock(mutex_);
  calls_.push_back("resume:" + player);
  if (resume_error_) return AppError::other(*resume_error_);
  for (auto& [name, playing] : players_)
    if (name == player) playing = true;
  return {};
}

void FakeMediaControl::set_player(const std::string& name, bool playing) {
  std::lock_guard lock(mutex_);
  for (auto& [n, p] : players_) {
    if (n == name) {
      p = playing;
      return;
    }
  }
  players_.emplace_back(name, playing);
}

bool FakeMediaControl::is_playing(const std::string& name) {
  std::lock_guard lock(mutex_);
  for (const auto& [n, p] : players_)
    if (n == name) return p;
  return false;
}

void FakeMediaControl::set_pause_error(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  pause_error_ = std::move(text);
}

void FakeMediaControl::set_resume_error(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  resume_error_ = std::move(text);
}

int FakeMediaControl::queries() {
  std::lock_guard lock(mutex_);
  return queries_;
}

std::vector<std::string> FakeMediaControl::calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

}  // namespace tavrin::platform
