#pragma once
// An in-process media control for tests: named players with a playing flag, and a record of
// every pause and resume call.

#include <mutex>
#include <optional>
#include <set>

#include "platform/media_control.h"

namespace tavrin::platform {

class FakeMediaControl final : public MediaControl {
 public:
  std::vector<std::string> playing_players() override;
  Status pause(const std::string& player) override;
  Status resume(const std::string& player) override;

  // Adds a player (or changes it) with its playing state.
  void set_player(const std::string& name, bool playing);
  bool is_playing(const std::string& name);
  // Makes every pause or resume call fail with this text (none: succeed).
  void set_pause_error(std::optional<std::string> text);
  void set_resume_error(std::optional<std::string> text);

  int queries();
  // The calls in order: "pause:<name>" or "resume:<name>".
  std::vector<std::string> calls();

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, bool>> players_;
  std::optional<std::string> pause_error_;
  std::optional<std::string> resume_error_;
  int queries_ = 0;
  std::vector<std::string> calls_;
};

}  // namespace tavrin::platform
