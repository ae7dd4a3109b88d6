#pragma once
// The audio-capture layer: input devices, their configurations and input streams. The Linux
// implementation talks to PulseAudio (pulse_capture.h); tests install an in-process fake
// (fake_audio_host.h).

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"

namespace tavrin::platform {

// The type of one interleaved sample, in the layer's order.
enum class SampleFormat : uint8_t { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

// "I8", "I16", ... "F64".
const char* sample_format_name(SampleFormat format);

struct StreamConfig {
  uint16_t channels = 0;
  uint32_t sample_rate = 0;
  SampleFormat sample_format = SampleFormat::F32;
  bool operator==(const StreamConfig&) const = default;
};

// One supported input configuration: a channel count and format over a range of rates.
struct ConfigRange {
  uint16_t channels = 0;
  uint32_t min_sample_rate = 0;
  uint32_t max_sample_rate = 0;
  SampleFormat sample_format = SampleFormat::F32;
};

// The layer's descriptions of device failures.
inline constexpr const char* kDeviceGoneText =
    "The requested device is no longer available. For example, it has been unplugged.";
inline constexpr const char* kStreamTypeNotSupportedText = "The requested stream type is not supported by the device.";
inline constexpr const char* kPlayFailedText = "the device associated with the stream is no longer available";
// "A backend-specific error has occurred: {}" with the system's description.
std::string backend_error_text(std::string_view description);

// What a running stream calls on the layer's own thread, one call at a time. Exactly the member
// of the stream's sample format is used; `on_error` receives the layer's description.
struct InputCallbacks {
  std::function<void(std::span<const int16_t>)> on_i16;
  std::function<void(std::span<const uint16_t>)> on_u16;
  std::function<void(std::span<const float>)> on_f32;
  std::function<void(const std::string&)> on_error;
};

// A built input stream. Destroying it stops capture; the destructor returns only after the
// layer's thread has ended and the callbacks (and what they hold) are released.
class InputStream {
 public:
  virtual ~InputStream() = default;
  // Starts capture. Failure: the layer's text (AppError kind Other carrying it).
  virtual Status play() = 0;
};

// A device handle; the device is released with the last reference.
class InputDevice {
 public:
  virtual ~InputDevice() = default;
  // The friendly name; a failure when it cannot be read.
  virtual Result<std::string> name() = 0;
  // Failures carry the layer's text (AppError kind Other).
  virtual Result<StreamConfig> default_input_config() = 0;
  virtual Result<std::vector<ConfigRange>> supported_input_configs() = 0;
  // Builds a stream that is not running yet, using the layer's default buffer size.
  // Failure: an AudioStream error (to_audio_stream_error).
  virtual Result<std::unique_ptr<InputStream>> build_input_stream(const StreamConfig& config,
                                                                  InputCallbacks callbacks) = 0;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  // The system's default input device, or null when there is none.
  virtual std::shared_ptr<InputDevice> default_input_device() = 0;
  // The input devices in the system's enumeration order. Failure: the layer's text (kind Other).
  virtual Result<std::vector<std::shared_ptr<InputDevice>>> input_devices() = 0;
};

}  // namespace tavrin::platform
