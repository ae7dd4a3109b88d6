// The in-process capture layer for tests: scripted devices, configurations and samples.
#include "platform/fakes/fake_audio_host.h"

namespace tavrin::platform {

Result<std::string> FakeInputDevice::name() {
  if (!spec_.name) return AppError::other("the device name cannot be read");
  return *spec_.name;
}

Result<StreamConfig> FakeInputDevice::default_input_config() {
  if (auto* text = std::get_if<std::string>(&spec_.default_config)) return AppError::other(*text);
  return std::get<StreamConfig>(spec_.default_config);
}

Result<std::vector<ConfigRange>> FakeInputDevice::supported_input_configs() {
  ++supported_queries_;
  if (auto* text = std::get_if<std::string>(&spec_.supported_configs)) return AppError::other(*text);
  return std::get<std::vector<ConfigRange>>(spec_.supported_configs);
}

Result<std::unique_ptr<InputStream>> FakeInputDevice::build_input_stream(const StreamConfig& config,
                                                                         InputCallbacks callbacks) {
  if (spec_.build_error) return *spec_.build_error;
  auto stream = std::make_unique<FakeInputStream>(shared_from_this(), config, std::move(callbacks));
  return std::unique_ptr<InputStream>(std::move(stream));
}

FakeInputStream* FakeInputDevice::live_stream() {
  std::lock_guard lock(mutex_);
  return live_;
}

FakeInputStream::FakeInputStream(std::shared_ptr<FakeInputDevice> device, StreamConfig config, InputCallbacks callbacks)
    : device_(std::move(device)), config_(config), callbacks_(std::move(callbacks)) {
  ++device_->streams_built_;
  ++device_->streams_alive_;
  std::lock_guard lock(device_->mutex_);
  device_->live_ = this;
}

FakeInputStream::~FakeInputStream() {
  {
    std::lock_guard lock(mutex_);
    const auto& last = device_->spec().samples_on_stop;
    if (playing_ && !last.empty() && callbacks_.on_f32) callbacks_.on_f32(last);
    callbacks_ = {};
  }
  --device_->streams_alive_;
  std::lock_guard lock(device_->mutex_);
  if (device_->live_ == this) device_->live_ = nullptr;
}

Status FakeInputStream::play() {
  if (device_->spec().play_error) return AppError::other(*device_->spec().play_error);
  playing_ = true;
  const auto& samples = device_->spec().samples_on_play;
  if (!samples.empty()) {
    switch (config_.sample_format) {
      case SampleFormat::I16: {
        std::vector<int16_t> raw(samples.begin(), samples.end());
        deliver_i16(raw);
        break;
      }
      case SampleFormat::U16: {
        std::vector<uint16_t> raw(samples.begin(), samples.end());
        deliver_u16(raw);
        break;
      }
      default: deliver_f32(samples); break;
    }
  }
  return {};
}

void FakeInputStream::deliver_f32(std::span<const float> buffer) {
  std::lock_guard lock(mutex_);
  if (callbacks_.on_f32) callbacks_.on_f32(buffer);
}

void FakeInputStream::deliver_i16(std::span<const int16_t> buffer) {
  std::lock_guard lock(mutex_);
  if (callbacks_.on_i16) callbacks_.on_i16(buffer);
}

void FakeInputStream::deliver_u16(std::span<const uint16_t> buffer) {
  std::lock_guard lock(mutex_);
  if (callbacks_.on_u16) callbacks_.on_u16(buffer);
}

void FakeInputStream::fail(const std::string& text) {
  std::lock_guard lock(mutex_);
  if (callbacks_.on_error) callbacks_.on_error(text);
}

std::shared_ptr<InputDevice> FakeAudioHost::default_input_device() {
  std::lock_guard lock(mutex_);
  return default_;
}

Result<std::vector<std::shared_ptr<InputDevice>>> FakeAudioHost::input_devices() {
  std::lock_guard lock(mutex_);
  if (list_error_) return AppError::other(*list_error_);
  return std::vector<std::shared_ptr<InputDevice>>(devices_.begin(), devices_.end());
}

std::shared_ptr<FakeInputDevice> FakeAudioHost::add(FakeDeviceSpec spec) {
  auto device = std::make_shared<FakeInputDevice>(std::move(spec));
  std::lock_guard lock(mutex_);
  devices_.push_back(device);
  return device;
}

void FakeAudioHost::set_default(std::shared_ptr<FakeInputDevice> device) {
  std::lock_guard lock(mutex_);
  default_ = std::move(device);
}

void FakeAudioHost::set_list_error(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  list_error_ = std::move(text);
}

void FakeAudioHost::clear() {
  std::lock_guard lock(mutex_);
  devices_.clear();
  default_.reset();
}

}  // namespace tavrin::platform
