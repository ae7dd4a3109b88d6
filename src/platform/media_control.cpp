#include "platform/media_control.h"

#include <mutex>

#include "platform/mpris.h"

namespace tavrin::platform {

namespace {
std::mutex g_media_mutex;
std::shared_ptr<MediaControl> g_media;
}  // namespace

std::shared_ptr<MediaControl> media_control() {
  std::lock_guard lock(g_media_mutex);
  if (!g_media) g_media = std::make_shared<MprisMediaControl>();
  return g_media;
}

void set_media_control(std::shared_ptr<MediaControl> control) {
  std::lock_guard lock(g_media_mutex);
  g_media = std::move(control);
}

}  // namespace tavrin::platform
