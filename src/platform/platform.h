#pragma once
// The platform bundle the application is given at start-up: one object per platform service,
// instead of process globals. The program fills it with the Linux implementations; tests with
// the fakes. A new service is added as a further member with a default (null), so that
// existing bundles stay valid.

#include <memory>

#include "platform/audio_host.h"
#include "platform/clipboard.h"
#include "platform/framework.h"
#include "platform/gpu_devices.h"
#include "platform/hotkey_source.h"
#include "platform/key_injector.h"
#include "platform/media_control.h"

namespace tavrin::platform {

struct Platform {
  Framework& framework;
  std::shared_ptr<AudioHost> audio_host;
  std::shared_ptr<MediaControl> media_control;
  std::shared_ptr<Clipboard> clipboard;
  std::shared_ptr<KeyInjector> key_injector;
  // Used by the shortcut watcher's thread only, once that has started.
  std::shared_ptr<HotkeySource> hotkey_source;
  // Asked by the model recommendation; none: no GPU to offer.
  std::shared_ptr<GpuDevices> gpu_devices = nullptr;
};

}  // namespace tavrin::platform
