// Capture devices and live capture: opening a microphone, collecting its samples, stopping.
#include "audio/capture.h"

#include <fmt/format.h>

#include "base/logging.h"

namespace tavrin {

using platform::SampleFormat;

namespace {

// Queues the mono form of one buffer of converted samples and returns how many were produced.
uint64_t send_mono(const CaptureSink& sink, std::span<const float> samples) {
  SampleQueue& queue = *sink.queue;
  if (sink.channels == 1) {
    for (float s : samples) queue.push(s);
    return samples.size();
  }
  const size_t channels = sink.channels;
  const float divisor = static_cast<float>(sink.channels);
  uint64_t count = 0;
  for (size_t start = 0; start < samples.size(); start += channels) {
    const size_t end = std::min(samples.size(), start + channels);
    float sum = -0.0f;
    for (size_t i = start; i < end; ++i) sum += samples[i];
    queue.push(sum / divisor);  // a shorter last frame is still divided by the channel count
    ++count;
  }
  return count;
}

}  // namespace

void on_input_data(const CaptureSink& sink, std::span<const float> buffer) {
  const uint64_t count = send_mono(sink, buffer);
  sink.callback_samples->fetch_add(count);
}

void on_input_data(const CaptureSink& sink, std::span<const int16_t> buffer) {
  std::vector<float> converted(buffer.size());
  for (size_t i = 0; i < buffer.size(); ++i) converted[i] = static_cast<float>(buffer[i]) / 32767.0f;
  const uint64_t count = send_mono(sink, converted);
  sink.callback_samples->fetch_add(count);
}

void on_input_data(const CaptureSink& sink, std::span<const uint16_t> buffer) {
  std::vector<float> converted(buffer.size());
  for (size_t i = 0; i < buffer.size(); ++i) {
    const float unit = static_cast<float>(buffer[i]) / 65535.0f;
    converted[i] = unit * 2.0f + -1.0f;
  }
  const uint64_t count = send_mono(sink, converted);
  sink.callback_samples->fetch_add(count);
}

void on_stream_error(const std::string& text) { log_error(kAudioLogTarget, "Audio stream error: {}", text); }

Recorder::Recorder(std::unique_ptr<platform::InputStream> stream, std::shared_ptr<SampleQueue> queue,
                   std::shared_ptr<std::atomic<uint64_t>> callback_samples, uint32_t sample_rate)
    : queue_(std::move(queue)), counter_(std::move(callback_samples)), sample_rate_(sample_rate),
      stream_(std::move(stream)) {}

Recorder::~Recorder() {
  stream_.reset();  // the capture thread has ended before the queue goes
}

Result<CaptureDevice> open_input_device(const std::string& id, platform::AudioHost& host) {
  std::shared_ptr<platform::InputDevice> device;
  if (id.empty() || id == "default") {
    device = host.default_input_device();
    if (!device) return AppError::audio_device("No default input device found");
  } else {
    auto devices = host.input_devices();
    if (!devices.ok()) {
      return AppError::audio_device(fmt::format("Cannot list input devices: {}", devices.error().text()));
    }
    size_t index = 0;
    for (const auto& candidate : devices.value()) {
      const size_t this_index = index++;
      auto name = candidate->name();
      if (!name.ok()) continue;
      if (id == fmt::format("{}:{}", this_index, name.value()) || id == name.value()) {
        device = candidate;
        break;
      }
    }
    if (!device) return AppError::audio_device(fmt::format("Selected microphone not found: {}", id));
  }

  auto name = device->name();
  log_info(kAudioLogTarget, "Audio device: {}", name.ok() ? name.value() : std::string("unknown"));

  auto config = device->default_input_config();
  if (!config.ok()) {
    return AppError::audio_device(fmt::format("Cannot get default input config: {}", config.error().text()));
  }
  platform::StreamConfig chosen = config.value();
  if (chosen.sample_format != SampleFormat::F32) {
    auto ranges = device->supported_input_configs();
    if (!ranges.ok()) {
      return AppError::audio_device(fmt::format("Cannot list input configs: {}", ranges.error().text()));
    }
    for (const auto& range : ranges.value()) {
      if (range.sample_format != SampleFormat::F32) continue;
      chosen.channels = range.channels;
      chosen.sample_format = SampleFormat::F32;
      chosen.sample_rate = (range.min_sample_rate <= 16000 && 16000 <= range.max_sample_rate) ? 16000
                                                                                             : range.max_sample_rate;
      break;
    }
  }
  log_info(kAudioLogTarget, "Audio config: {}Hz, {} channels, {}", chosen.sample_rate, chosen.channels,
           platform::sample_format_name(chosen.sample_format));
  return CaptureDevice{std::move(device), chosen.channels, chosen.sample_rate, chosen.sample_format};
}

Result<std::unique_ptr<Recorder>> start_capture(const CaptureDevice& device) {
  auto queue = std::make_shared<SampleQueue>();
  auto counter = std::make_shared<std::atomic<uint64_t>>(0);
  CaptureSink sink{queue, counter, device.channels};

  platform::InputCallbacks callbacks;
  switch (device.sample_format) {
    case SampleFormat::I16:
      callbacks.on_i16 = [sink](std::span<const int16_t> b) { on_input_data(sink, b); };
      break;
    case SampleFormat::U16:
      callbacks.on_u16 = [sink](std::span<const uint16_t> b) { on_input_data(sink, b); };
      break;
    case SampleFormat::F32:
      callbacks.on_f32 = [sink](std::span<const float> b) { on_input_data(sink, b); };
      break;
    default:
      return AppError::audio_device(
          fmt::format("Unsupported sample format: {}", platform::sample_format_name(device.sample_format)));
  }
  callbacks.on_error = [](const std::string& text) { on_stream_error(text); };

  const platform::StreamConfig config{device.channels, device.sample_rate, device.sample_format};
  auto stream = device.device->build_input_stream(config, std::move(callbacks));
  if (!stream.ok()) {
    const AppError& e = stream.error();
    return e.kind() == ErrorKind::AudioStream ? e : AppError::audio_stream(e.text());
  }
  Status played = stream.value()->play();
  if (!played.ok()) return AppError::audio_stream(played.error().text());  // the stream is dropped here

  log_info(kAudioLogTarget, "Recording started");
  return std::make_unique<Recorder>(std::move(stream.value()), std::move(queue), std::move(counter),
                                    device.sample_rate);
}

std::vector<float> finish_capture(Recorder& recorder) {
  // Stop first, so that the last buffer the device delivered is in the queue when it is read.
  recorder.stream_.reset();
  std::vector<float> samples;
  recorder.queue_->drain_into(samples);
  return samples;
}

Result<std::shared_ptr<CaptureDevice>> cached_capture_device(std::shared_ptr<CaptureDevice>& cached,
                                                             const std::string& microphone_id,
                                                             platform::AudioHost& host) {
  if (cached) return cached;
  auto opened = open_input_device(microphone_id, host);
  if (!opened.ok()) return opened.take_error();
  cached = std::make_shared<CaptureDevice>(std::move(opened.value()));
  return cached;
}

Result<std::shared_ptr<Recorder>> start_cached_capture(std::shared_ptr<CaptureDevice>& cached,
                                                       const std::shared_ptr<CaptureDevice>& device) {
  auto started = start_capture(*device);
  if (!started.ok()) {
    if (cached == device) cached.reset();
    return started.take_error();
  }
  return std::shared_ptr<Recorder>(std::move(started.value()));
}

}  // namespace tavrin
