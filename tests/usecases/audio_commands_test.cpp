// Guards the audio commands: the microphone list and the microphone test with its status.
#include "usecases/audio_commands.h"

#include <gtest/gtest.h>

#include <thread>

#include "audio/microphones.h"
#include "platform/fakes/fake_audio_host.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

using platform::FakeAudioHost;
using platform::FakeDeviceSpec;
using platform::named;
using platform::SampleFormat;
using platform::StreamConfig;

class AudioCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    host = app.audio_host;
    log = testing::CapturedLog::install();
    register_audio_commands(app.dispatcher);
    AppRuntime initial;
    initial.settings.microphone_id = "Mic";
    app.make_runtime(std::move(initial));
  }
  void TearDown() override {
    app.tasks.wait_idle();
    log->uninstall();
  }

  AppStatus status() { return app.runtime->lock()->state.status; }
  std::vector<std::string> statuses() {
    std::vector<std::string> out;
    for (const auto& e : app.framework.events_named("state-changed")) out.push_back(Json::parse(e.payload)["status"]);
    return out;
  }
  // Waits until the test's 2 s timer is pending, then lets it pass.
  void let_test_time_pass() {
    for (int i = 0; i < 500 && app.time.pending() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(app.time.pending(), 0u);
    app.time.advance(std::chrono::milliseconds(2000));
  }

  testing::FakeApp app{testing::FakeApp::Threads::Pool};  // the microphone test waits on a worker
  std::shared_ptr<FakeAudioHost> host;
  std::shared_ptr<testing::CapturedLog> log;
};

TEST_F(AudioCommands, ListMicrophonesAnswersTheList) {
  host->set_default(host->add(named("Mic")));
  auto answer = app.call("list_microphones");
  ASSERT_TRUE(answer.resolved);
  EXPECT_EQ(answer.json,
            R"([{"id":"default","name":"System default","isDefault":true},{"id":"0:Mic","name":"Mic","isDefault":true}])");

  host->set_list_error("enumeration failed");
  answer = app.call("list_microphones");
  ASSERT_FALSE(answer.resolved);
  EXPECT_EQ(answer.error(), "Audio device error: Cannot list input devices: enumeration failed");
}

TEST_F(AudioCommands, MicrophoneTestLogsTheSampleCount) {
  FakeDeviceSpec spec = named("Mic");
  spec.default_config = StreamConfig{2, 48000, SampleFormat::F32};
  auto fake = host->add(spec);
  auto answer = app.call_async("test_microphone");
  for (int i = 0; i < 500 && !fake->live_stream(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_NE(fake->live_stream(), nullptr);
  fake->live_stream()->deliver_f32(std::vector<float>(2 * 96000, 0.25f));
  let_test_time_pass();
  auto result = answer.get();
  ASSERT_TRUE(result.resolved) << result.json;
  EXPECT_EQ(result.json, "null");
  bool found = false;
  for (const auto& l : log->lines())
    found |= l.target == "tavrin_lib::commands" && l.level == LogLevel::Info &&
             l.message == "Mic test: 96000 samples (2.0s @ 48000Hz) \u2014 OK";
  EXPECT_TRUE(found);
  EXPECT_EQ(statuses(), (std::vector<std::string>{"recording", "idle"}));
  EXPECT_EQ(fake->streams_alive(), 0);
  EXPECT_EQ(app.runtime->lock()->capture_device, nullptr);  // the test caches nothing
}

TEST_F(AudioCommands, SilentMicrophoneStillPasses) {
  host->add(named("Mic"));
  auto answer = app.call_async("test_microphone");
  let_test_time_pass();
  EXPECT_EQ(answer.get().json, "null");
  EXPECT_TRUE(log->contains("Mic test: 0 samples (0.0s @ 48000Hz) \u2014 OK"));
}

TEST_F(AudioCommands, MicrophoneTestFailures) {
  {
    auto rt = app.runtime->lock();
    rt->state.status = AppStatus::Error;
    rt->state.error_message = "earlier";
  }
  auto answer = app.call("test_microphone");
  ASSERT_FALSE(answer.resolved);
  EXPECT_EQ(answer.error(), "Mic device error: Audio device error: Selected microphone not found: Mic");
  app.tasks.wait_idle();
  EXPECT_EQ(status(), AppStatus::Idle);
  EXPECT_EQ(app.runtime->lock()->state.error_message, std::optional<std::string>("earlier"));
  EXPECT_EQ(statuses(), (std::vector<std::string>{"recording", "idle"}));

  FakeDeviceSpec spec = named("Mic");
  spec.play_error = platform::kPlayFailedText;
  host->add(spec);
  answer = app.call("test_microphone");
  EXPECT_EQ(answer.error(),
            "Mic test failed: Audio stream error: the device associated with the stream is no longer available");
  app.tasks.wait_idle();
  EXPECT_EQ(status(), AppStatus::Idle);
}

TEST_F(AudioCommands, MicrophoneTestIsRefusedDuringADictation) {
  host->add(named("Mic"));
  for (AppStatus busy : {AppStatus::Recording, AppStatus::Transcribing}) {
    app.runtime->lock()->state.status = busy;
    auto answer = app.call("test_microphone");
    ASSERT_FALSE(answer.resolved);
    EXPECT_EQ(answer.error(), kMicTestRefusedText);
    EXPECT_EQ(status(), busy);
  }
  EXPECT_TRUE(statuses().empty());
  EXPECT_EQ(host->input_devices().value().front()->name().value(), "Mic");
}

}  // namespace
}  // namespace tavrin
