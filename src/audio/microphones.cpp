// The microphone list and the microphone test.
#include "audio/microphones.h"

#include <algorithm>

#include <fmt/format.h>

#include "audio/capture.h"
#include "base/logging.h"
#include "base/unicode_text.h"

namespace tavrin {

Json to_json(const MicrophoneInfo& info) {
  Json j = Json::object();
  j["id"] = info.id;
  j["name"] = info.name;
  j["isDefault"] = info.is_default;
  return j;
}

namespace {

std::string lower_case(const std::string& text) { return text::to_lower(text); }

}  // namespace

bool compare_microphones(const MicrophoneInfo& a, const MicrophoneInfo& b) {
  if (a.is_default != b.is_default) return a.is_default;
  const std::string la = lower_case(a.name);
  const std::string lb = lower_case(b.name);
  // Byte order: compare as unsigned bytes.
  return std::lexicographical_compare(la.begin(), la.end(), lb.begin(), lb.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

Result<std::vector<MicrophoneInfo>> list_microphones(platform::AudioHost& host) {
  std::optional<std::string> default_name;
  if (auto device = host.default_input_device()) {
    auto name = device->name();
    if (name.ok()) default_name = name.value();
  }
  auto devices = host.input_devices();
  if (!devices.ok()) {
    return AppError::audio_device(fmt::format("Cannot list input devices: {}", devices.error().text()));
  }

  std::vector<MicrophoneInfo> list;
  list.push_back({"default", "System default", true});
  size_t index = 0;
  for (const auto& device : devices.value()) {
    auto read = device->name();
    std::string name = read.ok() ? read.value() : std::string("Unknown microphone");
    const bool is_default = default_name.has_value() && *default_name == name;
    list.push_back({fmt::format("{}:{}", index, name), name, is_default});
    ++index;
  }
  std::stable_sort(list.begin() + 1, list.end(), compare_microphones);
  return list;
}

std::optional<std::string> run_microphone_test(const std::string& microphone_id, platform::AudioHost& host,
                                               Timers& timers) {
  auto device = open_input_device(microphone_id, host);
  if (!device.ok()) return fmt::format("Mic device error: {}", device.error().display());
  auto recorder = start_capture(device.value());
  if (!recorder.ok()) return fmt::format("Mic test failed: {}", recorder.error().display());

  sleep_for(timers, kMicTestDuration);

  std::vector<float> samples = finish_capture(*recorder.value());
  const uint32_t rate = device->sample_rate;
  const float seconds = static_cast<float>(samples.size()) / static_cast<float>(rate);
  log_info("tavrin_lib::commands", "Mic test: {} samples ({:.1f}s @ {}Hz) \u2014 OK", samples.size(), seconds, rate);
  return std::nullopt;
}

}  // namespace tavrin
