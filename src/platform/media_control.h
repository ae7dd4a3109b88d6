#pragma once
// System media playback: which players are playing, and pausing and resuming them. The Linux
// implementation speaks MPRIS over the D-Bus session bus (mpris_media_control.h); tests install a fake
// (fake_media_control.h).

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"

namespace tavrin::platform {

class MediaControl {
 public:
  virtual ~MediaControl() = default;
  // The players playing right now. Every system call is bounded; a failure or a timeout
  // counts as nothing playing.
  virtual std::vector<std::string> playing_players() = 0;
  // Pauses one player. Failure: a text describing it (kind Other).
  virtual Status pause(const std::string& player) = 0;
  // Resumes one player. Failure: a text describing it (kind Other).
  virtual Status resume(const std::string& player) = 0;
};

}  // namespace tavrin::platform
