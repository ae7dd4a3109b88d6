#pragma once
// The microphone list and the microphone test.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/json.h"
#include "platform/audio_host.h"

namespace tavrin {

struct MicrophoneInfo {
  std::string id;
  std::string name;
  bool is_default = false;
  bool operator==(const MicrophoneInfo&) const = default;
};

// {"id", "name", "isDefault"} in this order.
Json to_json(const MicrophoneInfo& info);

// Whether a sorts strictly before b: a default device first, then by the lower-cased names
// (full Unicode lower-case mapping) compared as UTF-8 bytes.
bool compare_microphones(const MicrophoneInfo& a, const MicrophoneInfo& b);

// The entry "default" / "System default" first, then every input device as
// "<index>:<name>", sorted by compare_microphones. Errors: AudioDevice
// "Cannot list input devices: {}".
Result<std::vector<MicrophoneInfo>> list_microphones(platform::AudioHost& host);

inline constexpr std::chrono::milliseconds kMicTestDuration{2000};

// Records 2 s (on `timers`) from the microphone with that id and logs the number of samples.
// Runs on a blocking worker without the lock. Returns none on success, else the failure text:
// "Mic device error: {}" or "Mic test failed: {}".
std::optional<std::string> run_microphone_test(const std::string& microphone_id, platform::AudioHost& host,
                                               Timers& timers);

}  // namespace tavrin
