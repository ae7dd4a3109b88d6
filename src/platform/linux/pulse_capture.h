#pragma once
// The capture layer on PulseAudio: input devices are the sources that are not monitors (named by
// their descriptions), the default device is the server's default source, a device's default
// configuration is its sample spec, and samples arrive on PulseAudio's own thread.

#include <optional>
#include <string>

#include "platform/audio_host.h"

namespace tavrin::platform {

class PulseAudioHost final : public AudioHost {
 public:
  // `server`: a PulseAudio server address ("unix:/path/native"); none uses libpulse's default
  // lookup (PULSE_SERVER, then the user's runtime folder).
  explicit PulseAudioHost(std::optional<std::string> server = std::nullopt);

  std::shared_ptr<InputDevice> default_input_device() override;
  Result<std::vector<std::shared_ptr<InputDevice>>> input_devices() override;

 private:
  std::optional<std::string> server_;
};

}  // namespace tavrin::platform
