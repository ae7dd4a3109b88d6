#pragma once
// An in-process capture layer for tests: devices with scripted names and configurations, and
// streams whose buffers the test delivers itself.

#include <atomic>
#include <mutex>
#include <optional>
#include <variant>

#include "platform/audio_host.h"

namespace tavrin::platform {

class FakeInputStream;

// What a fake device reports; a failure text in place of a value makes that query fail.
struct FakeDeviceSpec {
  std::optional<std::string> name = "Fake Mic";  // none: the name cannot be read
  std::variant<StreamConfig, std::string> default_config = StreamConfig{1, 48000, SampleFormat::F32};
  std::variant<std::vector<ConfigRange>, std::string> supported_configs = std::vector<ConfigRange>{};
  std::optional<AppError> build_error;  // build_input_stream fails with it
  std::optional<std::string> play_error;  // play fails with this text
  // Interleaved samples delivered in one buffer, on the calling thread, as soon as play()
  // succeeds (converted to the stream's format: I16 and U16 take them as raw integer values).
  std::vector<float> samples_on_play;
  // F32 samples delivered in one last buffer while the stream is being stopped, as a device
  // flushes what it still held.
  std::vector<float> samples_on_stop;
};

// A device that differs from the default only in its name.
inline FakeDeviceSpec named(std::optional<std::string> name) {
  FakeDeviceSpec spec;
  spec.name = std::move(name);
  return spec;
}

class FakeInputDevice final : public InputDevice, public std::enable_shared_from_this<FakeInputDevice> {
 public:
  explicit FakeInputDevice(FakeDeviceSpec spec) : spec_(std::move(spec)) {}

  Result<std::string> name() override;
  Result<StreamConfig> default_input_config() override;
  Result<std::vector<ConfigRange>> supported_input_configs() override;
  Result<std::unique_ptr<InputStream>> build_input_stream(const StreamConfig& config, InputCallbacks callbacks) override;

  FakeDeviceSpec& spec() { return spec_; }
  int supported_config_queries() const { return supported_queries_; }
  // The most recently built stream while it is alive, else null.
  FakeInputStream* live_stream();
  int streams_built() const { return streams_built_; }
  int streams_alive() const { return streams_alive_; }

 private:
  friend class FakeInputStream;
  FakeDeviceSpec spec_;
  std::atomic<int> supported_queries_{0};
  std::atomic<int> streams_built_{0};
  std::atomic<int> streams_alive_{0};
  std::mutex mutex_;
  FakeInputStream* live_ = nullptr;
};

class FakeInputStream final : public InputStream {
 public:
  FakeInputStream(std::shared_ptr<FakeInputDevice> device, StreamConfig config, InputCallbacks callbacks);
  ~FakeInputStream() override;
  Status play() override;

  const StreamConfig& config() const { return config_; }
  bool playing() const { return playing_; }
  // Runs the data callback of the stream's format with one buffer, on the calling thread.
  void deliver_f32(std::span<const float> buffer);
  void deliver_i16(std::span<const int16_t> buffer);
  void deliver_u16(std::span<const uint16_t> buffer);
  void fail(const std::string& text);

 private:
  std::shared_ptr<FakeInputDevice> device_;
  StreamConfig config_;
  InputCallbacks callbacks_;
  std::mutex mutex_;  // one callback at a time, as the layer's thread would
  bool playing_ = false;
};

class FakeAudioHost final : public AudioHost {
 public:
  std::shared_ptr<InputDevice> default_input_device() override;
  Result<std::vector<std::shared_ptr<InputDevice>>> input_devices() override;

  // Appends a device in enumeration order and returns it.
  std::shared_ptr<FakeInputDevice> add(FakeDeviceSpec spec);
  void set_default(std::shared_ptr<FakeInputDevice> device);
  void set_list_error(std::optional<std::string> text);
  void clear();

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<FakeInputDevice>> devices_;
  std::shared_ptr<FakeInputDevice> default_;
  std::optional<std::string> list_error_;
};

}  // namespace tavrin::platform
