#pragma once
// Media control over MPRIS on the D-Bus session bus: a player is any bus name beginning with
// "org.mpris.MediaPlayer2."; it is playing when its PlaybackStatus is "Playing"; pausing calls
// its Pause method and resuming its Play method. Every bus call waits at most one second.

#include <mutex>
#include <optional>
#include <string>

#include "platform/media_control.h"

typedef struct _GDBusConnection GDBusConnection;

namespace tavrin::platform {

class MprisMediaControl final : public MediaControl {
 public:
  // `bus_address`: a D-Bus address; none uses the session bus of the environment
  // (DBUS_SESSION_BUS_ADDRESS, or the "bus" socket in XDG_RUNTIME_DIR). No bus is ever launched.
  explicit MprisMediaControl(std::optional<std::string> bus_address = std::nullopt, int timeout_ms = 1000);
  ~MprisMediaControl() override;

  std::vector<std::string> playing_players() override;
  Status pause(const std::string& player) override;
  Status resume(const std::string& player) override;

 private:
  // The connection, opened on first use and again after it closed; null when there is no bus.
  GDBusConnection* connection(std::string* error);
  Status call_player(const std::string& player, const char* method);

  std::optional<std::string> address_;
  int timeout_ms_;
  std::mutex mutex_;
  GDBusConnection* connection_ = nullptr;
};

}  // namespace tavrin::platform
