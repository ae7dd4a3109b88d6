#pragma once
// The capture device and the live capture: a microphone id becomes a CaptureDevice, a capture
// on it delivers mono float samples into a queue, and the queue is drained when it ends.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "audio/sample_queue.h"
#include "base/error.h"
#include "platform/audio_host.h"

namespace tavrin {

inline constexpr const char* kAudioLogTarget = "tavrin_lib::audio";

// The chosen input device with the input configuration every recording made with it uses.
struct CaptureDevice {
  std::shared_ptr<platform::InputDevice> device;
  uint16_t channels = 0;
  uint32_t sample_rate = 0;
  platform::SampleFormat sample_format = platform::SampleFormat::F32;
};

// What the data callback holds: the sending end of the queue, the shared count of samples sent
// and the stream's channel count.
struct CaptureSink {
  std::shared_ptr<SampleQueue> queue;
  std::shared_ptr<std::atomic<uint64_t>> callback_samples;
  uint16_t channels = 1;
};

// The data callback, one member per accepted format: converts one buffer of interleaved samples
// to single precision, averages each frame to one mono sample, queues them and adds their
// number to the shared count.
void on_input_data(const CaptureSink& sink, std::span<const float> buffer);
void on_input_data(const CaptureSink& sink, std::span<const int16_t> buffer);
void on_input_data(const CaptureSink& sink, std::span<const uint16_t> buffer);
// The error callback: logs ERROR "Audio stream error: {}" and nothing else.
void on_stream_error(const std::string& text);

// One live capture. Destroying it stops the capture and discards what was queued.
class Recorder {
 public:
  Recorder(std::unique_ptr<platform::InputStream> stream, std::shared_ptr<SampleQueue> queue,
           std::shared_ptr<std::atomic<uint64_t>> callback_samples, uint32_t sample_rate);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Total mono samples the callback has produced so far.
  uint64_t callback_samples() const { return counter_->load(); }
  // The rate of every sample of this capture, fixed when it started (dropping the cached
  // device during a recording cannot change it).
  uint32_t sample_rate() const { return sample_rate_; }
  bool running() const { return stream_ != nullptr; }

 private:
  friend std::vector<float> finish_capture(Recorder& recorder);
  std::shared_ptr<SampleQueue> queue_;
  std::shared_ptr<std::atomic<uint64_t>> counter_;
  uint32_t sample_rate_;
  std::unique_ptr<platform::InputStream> stream_;
};

// Resolves a microphone id ("" or "default": the system default device; otherwise
// "<index>:<name>" or a bare name) with its input configuration. Errors: AudioDevice.
Result<CaptureDevice> open_input_device(const std::string& id, platform::AudioHost& host);

// Starts a capture on the device (I16, U16 or F32). Errors: AudioDevice for another format,
// AudioStream when the stream cannot be built or started. Nothing is left running on failure.
Result<std::unique_ptr<Recorder>> start_capture(const CaptureDevice& device);

// Stops the capture first (waiting for the capture thread to end), then takes every sample it
// queued, in order. The recorder is spent afterwards; a second call returns nothing.
std::vector<float> finish_capture(Recorder& recorder);

// --- the dictation's use of the cached device (the caller holds the lock of the slot) -----------

// The device in `cached`, or, when it holds none, the device opened for `microphone_id`, which
// is then kept there. A failed open keeps nothing.
Result<std::shared_ptr<CaptureDevice>> cached_capture_device(std::shared_ptr<CaptureDevice>& cached,
                                                             const std::string& microphone_id,
                                                             platform::AudioHost& host);

// start_capture on a device from cached_capture_device. When the capture cannot start, the
// cached device is dropped (if it is still that one), so that the next start opens the
// microphone again instead of failing on a stale device.
Result<std::shared_ptr<Recorder>> start_cached_capture(std::shared_ptr<CaptureDevice>& cached,
                                                       const std::shared_ptr<CaptureDevice>& device);

}  // namespace tavrin
