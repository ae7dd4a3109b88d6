#pragma once
// The microphone list and the microphone test, and the audio commands.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/json.h"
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

inline constexpr const char* kMicTestRefusedText =
    "Cannot test the microphone while a dictation is recording or transcribing";

inline constexpr std::chrono::milliseconds kMicTestDuration{2000};

// Records 2 s (on `timers`) from the microphone with that id and logs the number of samples.
// Runs on a blocking worker without the lock. Returns none on success, else the failure text:
// "Mic device error: {}" or "Mic test failed: {}".
std::optional<std::string> run_microphone_test(const std::string& microphone_id, platform::AudioHost& host,
                                               Timers& timers);

// The test_microphone command body, also run by the tray's item: refused while a dictation is
// recording or transcribing; otherwise status recording, the test on the blocking pool, status
// idle (through a separate task after a failure). Answers null or the failure's text.
CommandOutcome test_microphone(AppHandle& app, const RuntimeHandle& runtime);

// list_microphones and test_microphone.
void register_audio_commands(Dispatcher& dispatcher);

}  // namespace tavrin
