#pragma once
// The platform bundle the application is given at start-up: one object per platform service,
// instead of process globals. The program fills it with the Linux implementations; tests with
// the fakes. Members are added here as new services arrive (clipboard, key injector, hotkey
// source); a new member gets a default so that existing bundles stay valid.

#include <memory>

#include "platform/audio_host.h"
#include "platform/framework.h"
#include "platform/media_control.h"

namespace tavrin::platform {

struct Platform {
  Framework& framework;
  std::shared_ptr<AudioHost> audio_host;
  std::shared_ptr<MediaControl> media_control;
};

}  // namespace tavrin::platform
