#pragma once

#include <memory>
#include <string>

#include "app/channel.h"
#include "app/error.h"
#include "storage/records.h"

namespace tavrin {

// A change of shortcut sent to the shortcut watcher; it answers once on `reply`.
struct HotkeyRequest {
  std::string shortcut;  // normalised
  HotkeyMode mode = HotkeyMode::Ptt;
  std::shared_ptr<OneShot<Status>> reply;
};

using HotkeyChannel = Channel<HotkeyRequest>;

}  // namespace tavrin
