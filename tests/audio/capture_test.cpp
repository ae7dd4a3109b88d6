// Guards the capture device choice, the sample conversions and the cached device, on the fake audio host.
#include <gtest/gtest.h>

#include <cstring>

#include "audio/capture.h"
#include "platform/fakes/fake_audio_host.h"
#include "support/test_basics.h"

namespace tavrin {
namespace {

using platform::ConfigRange;
using platform::FakeAudioHost;
using platform::FakeDeviceSpec;
using platform::named;
using platform::SampleFormat;
using platform::StreamConfig;

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = std::make_shared<FakeAudioHost>();
    log = testing::CapturedLog::install();
  }
  void TearDown() override { log->uninstall(); }
  std::shared_ptr<FakeAudioHost> host;
  std::shared_ptr<testing::CapturedLog> log;
};

TEST_F(CaptureTest, ChoosesTheDeviceById) {
  auto mic_a = host->add(named("Mic A"));
  auto unnamed = host->add(named(std::nullopt));
  auto usb = host->add(named("USB Mic"));
  auto other_default = host->add(named("Default"));
  host->set_default(mic_a);

  struct Case {
    std::string id;
    std::shared_ptr<platform::FakeInputDevice> expected;  // null: not found
  };
  std::vector<Case> cases = {
      {"", mic_a},          {"default", mic_a},  {"2:USB Mic", usb},   {"USB Mic", usb},
      {"0:USB Mic", nullptr}, {"1:USB Mic", nullptr}, {"Default", other_default}, {" default", nullptr},
      {"1:Unknown microphone", nullptr},
  };
  for (const auto& c : cases) {
    auto device = open_input_device(c.id, *host);
    if (!c.expected) {
      ASSERT_FALSE(device.ok()) << c.id;
      EXPECT_EQ(device.error().display(), "Audio device error: Selected microphone not found: " + c.id);
    } else {
      ASSERT_TRUE(device.ok()) << c.id << ": " << device.error().display();
      EXPECT_EQ(device->device, c.expected) << c.id;
    }
  }
  (void)unnamed;
}

TEST_F(CaptureTest, DeviceFailures) {
  EXPECT_EQ(open_input_device("default", *host).error().display(), "Audio device error: No default input device found");

  host->set_list_error("boom");
  EXPECT_EQ(open_input_device("0:Mic", *host).error().display(), "Audio device error: Cannot list input devices: boom");
  host->set_list_error(std::nullopt);

  FakeDeviceSpec gone = named("Gone");
  gone.default_config = std::string(platform::kDeviceGoneText);
  host->add(gone);
  EXPECT_EQ(open_input_device("Gone", *host).error().display(),
            std::string("Audio device error: Cannot get default input config: ") + platform::kDeviceGoneText);

  FakeDeviceSpec no_ranges = named("NoRanges");
  no_ranges.default_config = StreamConfig{1, 44100, SampleFormat::I16};
  no_ranges.supported_configs = std::string("cannot probe");
  host->add(no_ranges);
  EXPECT_EQ(open_input_device("NoRanges", *host).error().display(),
            "Audio device error: Cannot list input configs: cannot probe");
}

TEST_F(CaptureTest, ConfigurationChoice) {
  struct Case {
    StreamConfig default_config;
    std::vector<ConfigRange> ranges;
    StreamConfig expected;
    int queries;
  };
  std::vector<Case> cases = {
      {{2, 48000, SampleFormat::F32}, {{1, 8000, 48000, SampleFormat::F32}}, {2, 48000, SampleFormat::F32}, 0},
      {{2, 44100, SampleFormat::I16},
       {{2, 44100, 44100, SampleFormat::I16}, {1, 44100, 48000, SampleFormat::F32}, {2, 8000, 48000, SampleFormat::F32}},
       {1, 48000, SampleFormat::F32},
       1},
      {{2, 44100, SampleFormat::I16}, {{2, 8000, 48000, SampleFormat::F32}}, {2, 16000, SampleFormat::F32}, 1},
      {{2, 44100, SampleFormat::I16}, {{2, 8000, 48000, SampleFormat::I16}}, {2, 44100, SampleFormat::I16}, 1},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    host->clear();
    FakeDeviceSpec spec = named("Mic");
    spec.default_config = cases[i].default_config;
    spec.supported_configs = cases[i].ranges;
    auto fake = host->add(spec);
    auto device = open_input_device("Mic", *host);
    ASSERT_TRUE(device.ok()) << i;
    EXPECT_EQ((StreamConfig{device->channels, device->sample_rate, device->sample_format}), cases[i].expected) << i;
    EXPECT_EQ(fake->supported_config_queries(), cases[i].queries) << i;
  }
  EXPECT_TRUE(log->contains("Audio device: Mic"));
  EXPECT_TRUE(log->contains("Audio config: 16000Hz, 2 channels, F32"));
  EXPECT_TRUE(log->contains("Audio config: 44100Hz, 2 channels, I16"));
}

TEST_F(CaptureTest, UnreadableDefaultNameLogsUnknown) {
  auto device = host->add(named(std::nullopt));
  host->set_default(device);
  ASSERT_TRUE(open_input_device("default", *host).ok());
  EXPECT_TRUE(log->contains("Audio device: unknown"));
}

// Runs one buffer through the data callback of a capture sink.
template <class T>
std::vector<float> through_callback(uint16_t channels, std::vector<T> buffer, uint64_t* counted = nullptr) {
  CaptureSink sink{std::make_shared<SampleQueue>(), std::make_shared<std::atomic<uint64_t>>(0), channels};
  on_input_data(sink, std::span<const T>(buffer));
  std::vector<float> out;
  sink.queue->drain_into(out);
  if (counted) *counted = sink.callback_samples->load();
  return out;
}

TEST(CaptureCallback, ConvertsAndMixesDown) {
  EXPECT_EQ(through_callback<int16_t>(2, {32767, -32767}), std::vector<float>{0.0f});
  EXPECT_EQ(through_callback<int16_t>(2, {32767, 32767}), std::vector<float>{1.0f});
  EXPECT_EQ(through_callback<int16_t>(1, {-32768}), std::vector<float>{-1.000030517578125f});
  EXPECT_EQ(through_callback<uint16_t>(1, {0, 65535, 32768, 32767}),
            (std::vector<float>{-1.0f, 1.0f, 0.0000152587890625f, -0.0000152587890625f}));

  uint64_t counted = 0;
  auto mono = through_callback<float>(2, {0.2f, 0.4f, 1.0f, 0.0f, 0.5f}, &counted);
  ASSERT_EQ(mono.size(), 3u);
  EXPECT_EQ(mono[0], (0.2f + 0.4f) / 2.0f);
  EXPECT_EQ(mono[1], 0.5f);
  EXPECT_EQ(mono[2], 0.25f);  // the short last frame is still divided by 2
  EXPECT_EQ(counted, 3u);

  // Mixing starts from -0.0: a frame of negative zeros stays negative zero.
  auto zero = through_callback<float>(2, {-0.0f, -0.0f});
  ASSERT_EQ(zero.size(), 1u);
  EXPECT_TRUE(std::signbit(zero[0]));
}

TEST(SampleQueueTest, KeepsOrderAcrossBlocks) {
  SampleQueue q;
  std::vector<float> out;
  for (int i = 0; i < 40000; ++i) q.push(static_cast<float>(i));
  q.drain_into(out);
  for (int i = 40000; i < 50000; ++i) q.push(static_cast<float>(i));
  q.drain_into(out);
  ASSERT_EQ(out.size(), 50000u);
  for (int i = 0; i < 50000; ++i) ASSERT_EQ(out[i], static_cast<float>(i));
}

TEST_F(CaptureTest, CaptureDeliversAndDrains) {
  FakeDeviceSpec spec = named("Mic");
  spec.default_config = StreamConfig{2, 48000, SampleFormat::F32};
  auto fake = host->add(spec);
  auto device = open_input_device("Mic", *host);
  ASSERT_TRUE(device.ok());
  auto recorder = start_capture(device.value());
  ASSERT_TRUE(recorder.ok());
  EXPECT_TRUE(log->contains("Recording started"));
  auto* stream = fake->live_stream();
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(stream->playing());
  EXPECT_EQ(stream->config(), (StreamConfig{2, 48000, SampleFormat::F32}));

  std::vector<float> buffer = {0.5f, 0.5f, -0.5f, -0.5f};
  stream->deliver_f32(buffer);
  stream->fail("device hiccup");
  stream->deliver_f32(buffer);
  EXPECT_EQ(recorder.value()->callback_samples(), 4u);
  EXPECT_EQ(recorder.value()->sample_rate(), 48000u);

  auto lines = log->lines();
  int errors = 0;
  for (const auto& l : lines)
    if (l.level == LogLevel::Error && l.message == "Audio stream error: device hiccup" && l.target == "tavrin_lib::audio")
      ++errors;
  EXPECT_EQ(errors, 1);

  auto samples = finish_capture(*recorder.value());
  EXPECT_EQ(samples, (std::vector<float>{0.5f, -0.5f, 0.5f, -0.5f}));
  EXPECT_EQ(fake->streams_alive(), 0);
  EXPECT_TRUE(finish_capture(*recorder.value()).empty());
}

TEST_F(CaptureTest, DrainBeforeAnyCallbackIsEmpty) {
  host->add(named("Mic"));
  auto device = open_input_device("Mic", *host);
  auto recorder = start_capture(device.value());
  ASSERT_TRUE(recorder.ok());
  EXPECT_TRUE(finish_capture(*recorder.value()).empty());
}

TEST_F(CaptureTest, TheLastBufferOfTheStreamIsKept) {
  FakeDeviceSpec spec = named("Mic");
  spec.samples_on_play = {0.1f, 0.2f};
  spec.samples_on_stop = {0.3f, 0.4f};
  host->add(spec);
  auto recorder = start_capture(open_input_device("Mic", *host).value());
  ASSERT_TRUE(recorder.ok());
  EXPECT_EQ(finish_capture(*recorder.value()), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
}

TEST_F(CaptureTest, StartFailuresLeaveNothingRunning) {
  FakeDeviceSpec i32 = named("I32 Mic");
  i32.default_config = StreamConfig{1, 48000, SampleFormat::I32};
  auto i32_dev = host->add(i32);
  auto device = open_input_device("I32 Mic", *host);
  ASSERT_TRUE(device.ok());
  auto r = start_capture(device.value());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "Audio device error: Unsupported sample format: I32");
  EXPECT_EQ(i32_dev->streams_built(), 0);

  FakeDeviceSpec unbuildable = named("Unbuildable");
  unbuildable.build_error = to_audio_stream_error(StreamFailure::DeviceGone);
  host->add(unbuildable);
  r = start_capture(open_input_device("Unbuildable", *host).value());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), std::string("Audio stream error: ") + platform::kDeviceGoneText);

  FakeDeviceSpec unplayable = named("Unplayable");
  unplayable.play_error = platform::kPlayFailedText;
  auto unplayable_dev = host->add(unplayable);
  r = start_capture(open_input_device("Unplayable", *host).value());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "Audio stream error: the device associated with the stream is no longer available");
  EXPECT_EQ(unplayable_dev->streams_built(), 1);
  EXPECT_EQ(unplayable_dev->streams_alive(), 0);
}

TEST_F(CaptureTest, I16AndU16StreamsUseTheirCallbacks) {
  FakeDeviceSpec spec = named("I16");
  spec.default_config = StreamConfig{1, 44100, SampleFormat::I16};
  spec.samples_on_play = {32767, -32767};
  host->add(spec);
  auto recorder = start_capture(open_input_device("I16", *host).value());
  ASSERT_TRUE(recorder.ok());
  EXPECT_EQ(finish_capture(*recorder.value()), (std::vector<float>{1.0f, -1.0f}));

  CaptureDevice u16{host->add(named("U16")), 1, 8000, SampleFormat::U16};
  std::dynamic_pointer_cast<platform::FakeInputDevice>(u16.device)->spec().samples_on_play = {0, 65535};
  auto r16 = start_capture(u16);
  ASSERT_TRUE(r16.ok());
  EXPECT_EQ(finish_capture(*r16.value()), (std::vector<float>{-1.0f, 1.0f}));
}

TEST_F(CaptureTest, FailedStartDropsTheCachedDevice) {
  FakeDeviceSpec spec = named("Mic");
  spec.play_error = platform::kPlayFailedText;
  auto fake = host->add(spec);
  std::shared_ptr<CaptureDevice> cached;
  auto device = cached_capture_device(cached, "Mic", *host);
  ASSERT_TRUE(device.ok());
  EXPECT_EQ(cached, device.value());
  EXPECT_EQ(cached_capture_device(cached, "Mic", *host).value(), device.value());  // taken from the cache

  auto recorder = start_cached_capture(cached, device.value());
  ASSERT_FALSE(recorder.ok());
  EXPECT_EQ(cached, nullptr);

  // The next start opens the device again and works once the device does.
  fake->spec().play_error.reset();
  auto reopened = cached_capture_device(cached, "Mic", *host);
  ASSERT_TRUE(reopened.ok());
  EXPECT_NE(reopened.value(), device.value());
  EXPECT_TRUE(start_cached_capture(cached, reopened.value()).ok());
  EXPECT_EQ(cached, reopened.value());
}

TEST_F(CaptureTest, FailedOpenCachesNothing) {
  std::shared_ptr<CaptureDevice> cached;
  EXPECT_FALSE(cached_capture_device(cached, "Nope", *host).ok());
  EXPECT_EQ(cached, nullptr);
}

TEST_F(CaptureTest, ARecordingKeepsItsRateWhenTheCachedDeviceIsDropped) {
  FakeDeviceSpec spec = named("Mic");
  spec.default_config = StreamConfig{1, 44100, SampleFormat::F32};
  spec.samples_on_play = {0.5f};
  host->add(spec);
  std::shared_ptr<CaptureDevice> cached;
  auto device = cached_capture_device(cached, "Mic", *host);
  auto recorder = start_cached_capture(cached, device.value());
  ASSERT_TRUE(recorder.ok());
  cached.reset();  // the microphone setting changed during the recording
  device.value().reset();
  EXPECT_EQ(recorder.value()->sample_rate(), 44100u);
  EXPECT_EQ(finish_capture(*recorder.value()), std::vector<float>{0.5f});
}

}  // namespace
}  // namespace tavrin
