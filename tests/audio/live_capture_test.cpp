// Guards capture on a real PulseAudio server of its own: sources, a known tone, a vanished device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <thread>

#include "audio/capture.h"
#include "audio/microphones.h"
#include "audio_servers.h"
#include "platform/linux/pulse_capture.h"
#include "support/test_basics.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

double rms(const std::vector<float>& s, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
  return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0;
}

// Frequency from the median spacing of upward crossings (with hysteresis), so that a short gap
// in a real-time stream on a loaded machine does not pull the figure down.
double frequency(const std::vector<float>& s, size_t from, size_t to, double rate) {
  std::vector<size_t> spacings;
  size_t previous = 0;
  bool low = false, seen = false;
  for (size_t i = from; i < to; ++i) {
    if (s[i] < -0.05f) low = true;
    if (low && s[i] > 0.05f) {
      low = false;
      if (seen) spacings.push_back(i - previous);
      previous = i;
      seen = true;
    }
  }
  if (spacings.empty()) return 0;
  std::nth_element(spacings.begin(), spacings.begin() + spacings.size() / 2, spacings.end());
  return rate / static_cast<double>(spacings[spacings.size() / 2]);
}

class LiveCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ready()) << "PulseAudio did not start";
    host = std::make_shared<platform::PulseAudioHost>(server.address());
    log = testing::CapturedLog::install();
  }
  void TearDown() override { log->uninstall(); }
  // The null sink leaves its first long idle block before it renders in real time: wait until a
  // capture receives audio (at most a few seconds, once per server).
  bool wait_for_live_audio() {
    auto device = open_input_device("default", *host);
    if (!device.ok()) return false;
    auto recorder = start_capture(device.value());
    if (!recorder.ok()) return false;
    for (int i = 0; i < 300 && recorder.value()->callback_samples() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return recorder.value()->callback_samples() > 0;
  }
  fs::path tone(double seconds) {
    fs::path p = server.dir() / "tone.wav";
    EXPECT_EQ(testing::run_program({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", p.string(), "synth",
                                    std::to_string(seconds), "sine", "440", "vol", "0.5"}),
              0);
    return p;
  }

  testing::PulseServer server;
  std::shared_ptr<platform::PulseAudioHost> host;
  std::shared_ptr<testing::CapturedLog> log;
};

TEST_F(LiveCapture, ListsTheSourcesThatAreNotMonitors) {
  ASSERT_TRUE(server.load_module({"module-null-sink", "sink_name=second"}));
  ASSERT_TRUE(server.load_module({"module-remap-source", "master=second.monitor", "source_name=alpha",
                                  "source_properties='device.description=\"alpha input\"'"}));
  auto list = list_microphones(*host);
  ASSERT_TRUE(list.ok()) << list.error().display();
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ(list->at(0).id, "default");
  EXPECT_EQ(list->at(1), (MicrophoneInfo{"0:Test Mic", "Test Mic", true}));
  EXPECT_EQ(list->at(2), (MicrophoneInfo{"1:alpha input", "alpha input", false}));
}

TEST_F(LiveCapture, RecordsAKnownTone) {
  auto device = open_input_device("0:Test Mic", *host);
  ASSERT_TRUE(device.ok()) << device.error().display();
  // The server's sample spec is 16-bit stereo at 44.1 kHz: the capture takes its float form.
  EXPECT_EQ(device->sample_format, platform::SampleFormat::F32);
  EXPECT_EQ(device->sample_rate, 44100u);
  EXPECT_EQ(device->channels, 2);

  ASSERT_TRUE(wait_for_live_audio());
  auto recorder = start_capture(device.value());
  ASSERT_TRUE(recorder.ok()) << recorder.error().display();
  // The player may start late on a busy machine: record until 2.4 s of audio have arrived (at most
  // 15 s), so that a whole window of the 3 s tone lies inside the recording.
  pid_t player = server.play(tone(3.0));
  for (int i = 0; i < 1500 && recorder.value()->callback_samples() < 44100u * 24 / 10; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const uint64_t counted = recorder.value()->callback_samples();
  auto samples = finish_capture(*recorder.value());
  testing::stop_program(player);

  EXPECT_GE(samples.size(), counted);
  ASSERT_GT(samples.size(), 44100u / 4) << "too little audio arrived";
  // Look at the loudest stretch: the tone arrives a little after the capture starts.
  const size_t window = 44100 / 5;
  size_t best = 0;
  double best_rms = 0;
  for (size_t at = 0; at + window <= samples.size(); at += window / 4) {
    double r = rms(samples, at, at + window);
    if (r > best_rms) best_rms = r, best = at;
  }
  EXPECT_NEAR(best_rms, 0.5 / std::sqrt(2.0), 0.05);
  EXPECT_NEAR(frequency(samples, best, best + window, 44100.0), 440.0, 5.0);
}

TEST_F(LiveCapture, StreamOnAVanishedDeviceFails) {
  auto device = open_input_device("default", *host);
  ASSERT_TRUE(device.ok()) << device.error().display();
  ASSERT_EQ(testing::run_program({"pactl", "-s", server.address(), "unload-module", "module-remap-source"},
                                 {{"HOME", server.dir().string()}}),
            0);
  auto recorder = start_capture(device.value());
  ASSERT_FALSE(recorder.ok());
  EXPECT_EQ(recorder.error().kind(), ErrorKind::AudioStream);
  EXPECT_EQ(open_input_device("Test Mic", *host).error().display(), "Audio device error: Selected microphone not found: Test Mic");
}

TEST_F(LiveCapture, MicrophoneTestOnTheServer) {
  ManualTime time;
  ASSERT_TRUE(wait_for_live_audio());
  pid_t player = server.play(tone(1.5));
  auto answer = std::async(std::launch::async, [&] { return run_microphone_test("default", *host, time); });
  for (int i = 0; i < 500 && time.pending() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  time.advance(std::chrono::milliseconds(2000));
  auto result = answer.get();
  testing::stop_program(player);
  EXPECT_EQ(result, std::nullopt);
  bool found = false;
  for (const auto& l : log->lines()) {
    if (l.message.rfind("Mic test: ", 0) == 0) {
      found = true;
      EXPECT_NE(l.message.find("s @ 44100Hz) \u2014 OK"), std::string::npos) << l.message;
      EXPECT_EQ(l.message.find("Mic test: 0 samples"), std::string::npos) << l.message;
    }
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace tavrin
