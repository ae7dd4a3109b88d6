// The status machine: start, stop and its checks, toggle, the maximum length and the error clear.
#include "dictation/recording.h"

#include <limits>

#include "audio/capture.h"
#include "dictation_fixture.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using testing::tone;

class RecordingTest : public testing::DictationTest {
 protected:
  uint64_t generation() {
    auto rt = runtime->lock();
    return rt->recording_generation;
  }
  bool has_recorder() {
    auto rt = runtime->lock();
    return rt->recorder != nullptr;
  }
  void drop_recording() {
    auto rt = runtime->lock();
    rt->recorder.reset();
    rt->recording_started_at.reset();
    rt->state.status = AppStatus::Idle;
  }
  void use_samples(std::vector<float> samples) { mic->spec().samples_on_play = std::move(samples); }
};

// --- start and toggle -------------------------------------------------------------------------

TEST_F(RecordingTest, StartFromIdleDoneOrErrorRecordsAndClearsTheError) {
  for (AppStatus from : {AppStatus::Idle, AppStatus::Done, AppStatus::Error}) {
    set_status(from, from == AppStatus::Error ? std::optional<std::string>("earlier") : std::nullopt);
    app.framework.clear_events();
    const uint64_t before = generation();
    EXPECT_TRUE(answered_null("start_recording"));
    EXPECT_EQ(event_names(), (std::vector<std::string>{"state-changed", "recording-started"}));
    EXPECT_EQ(states().back()["status"], "recording");
    EXPECT_TRUE(states().back()["errorMessage"].is_null());
    EXPECT_EQ(generation(), before + 1);
    EXPECT_TRUE(has_recorder());
    drop_recording();
  }
  EXPECT_EQ(mic->streams_built(), 3);
}

TEST_F(RecordingTest, StartWhileBusyDoesNothing) {
  ASSERT_TRUE(answered_null("start_recording"));
  for (AppStatus busy : {AppStatus::Recording, AppStatus::Transcribing}) {
    set_status(busy);
    app.framework.clear_events();
    std::optional<uint64_t> started;
    {
      auto rt = runtime->lock();
      started = rt->recording_started_at;
    }
    EXPECT_TRUE(answered_null("start_recording"));
    EXPECT_TRUE(app.framework.events().empty());
    EXPECT_EQ(generation(), 1u);
    auto rt = runtime->lock();
    EXPECT_EQ(rt->recording_started_at, started);
    EXPECT_NE(rt->recorder, nullptr);
  }
  EXPECT_EQ(mic->streams_built(), 1);
}

TEST_F(RecordingTest, MissingMicrophoneIsAnErrorClearedFiveSecondsLater) {
  {
    auto rt = runtime->lock();
    rt->settings.microphone_id = "3:Gone";
  }
  const std::string expected = "Micro indisponible : Audio device error: Selected microphone not found: 3:Gone";
  EXPECT_EQ(answer_error("start_recording"), expected);
  EXPECT_EQ(status(), AppStatus::Error);
  EXPECT_EQ(states().back()["errorMessage"], expected);
  EXPECT_EQ(event_names(), std::vector<std::string>{"state-changed"});
  EXPECT_EQ(generation(), 0u);

  app.time.advance(4999ms);
  EXPECT_EQ(status(), AppStatus::Error);
  app.time.advance(1ms);
  EXPECT_EQ(status(), AppStatus::Idle);
  EXPECT_TRUE(states().back()["errorMessage"].is_null());
}

TEST_F(RecordingTest, StreamThatCannotStartResumesPausedMediaBeforeTheError) {
  {
    auto rt = runtime->lock();
    rt->settings.mute_system_audio_during_recording = true;
  }
  app.media->set_player("player", true);
  mic->spec().play_error = "device went away";
  std::vector<std::string> media_calls_at_error;
  app.app.update_tray_tooltip = [&](SharedRuntime::Guard& g) {
    if (g->state.status == AppStatus::Error) media_calls_at_error = app.media->calls();
  };
  const std::string text = answer_error("start_recording");
  EXPECT_TRUE(text.starts_with("Erreur d\u00e9marrage enregistrement : ")) << text;
  EXPECT_EQ(media_calls_at_error, (std::vector<std::string>{"pause:player", "resume:player"}));
  EXPECT_TRUE(app.media->is_playing("player"));
  EXPECT_FALSE(has_recorder());
  EXPECT_EQ(generation(), 0u);
  app.time.advance(5s);
  EXPECT_EQ(status(), AppStatus::Idle);
}

TEST_F(RecordingTest, SecondStartUsesTheCachedDeviceUntilTheMicrophoneChanges) {
  ASSERT_TRUE(answered_null("start_recording"));
  drop_recording();
  app.audio_host->set_default(app.audio_host->add(mic_spec(tone(0.5, 16000), 16000)));
  ASSERT_TRUE(answered_null("start_recording"));
  EXPECT_EQ(mic->streams_built(), 2);  // still the cached first device
  drop_recording();
  {
    auto rt = runtime->lock();
    rt->capture_device.reset();  // what a change of microphoneId does
  }
  ASSERT_TRUE(answered_null("start_recording"));
  EXPECT_EQ(mic->streams_built(), 2);
}

TEST_F(RecordingTest, ToggleRunsWhatTheStatusCallsFor) {
  use_samples({});  // the stop then ends at its first check, without recognition
  EXPECT_TRUE(answered_null("toggle_recording"));
  EXPECT_EQ(status(), AppStatus::Recording);
  EXPECT_TRUE(answered_null("toggle_recording"));
  EXPECT_FALSE(has_recorder());
  EXPECT_EQ(status(), AppStatus::Error);  // stopped: no samples

  set_status(AppStatus::Transcribing);
  app.framework.clear_events();
  EXPECT_TRUE(answered_null("toggle_recording"));
  EXPECT_TRUE(app.framework.events().empty());

  set_status(AppStatus::Done);
  EXPECT_TRUE(answered_null("toggle_recording"));
  EXPECT_EQ(status(), AppStatus::Recording);
}

// --- stop and its checks ----------------------------------------------------------------------

TEST_F(RecordingTest, StopWithNothingToStopDoesNothing) {
  EXPECT_TRUE(answered_null("stop_recording_and_transcribe"));
  ASSERT_TRUE(answered_null("start_recording"));
  ASSERT_TRUE(stopped_null());
  app.framework.clear_events();
  EXPECT_TRUE(answered_null("stop_recording_and_transcribe"));
  EXPECT_TRUE(app.framework.events().empty());
}

TEST_F(RecordingTest, ChecksApplyNoSamplesThenSilenceThenLength) {
  auto measured = [](std::vector<float> s) { return measure_recording(s, s.size(), 0, 0); };
  std::vector<float> quiet(24000, 0.0f);
  for (int i = 0; i < 10; ++i) quiet[i * 100] = 0.019f;
  std::vector<float> one_at_limit = quiet;
  one_at_limit[5] = -0.02f;
  const struct {
    std::vector<float> samples;
    uint32_t rate;
    RecordingCheck expected;
  } cases[] = {
      {{}, 48000, RecordingCheck::NoSamples},
      {quiet, 48000, RecordingCheck::Silence},
      {one_at_limit, 48000, RecordingCheck::Accepted},
      {std::vector<float>(1920, 0.001f), 48000, RecordingCheck::Silence},  // 40 ms silent: silence, not short
      {tone(0.0, 48000), 48000, RecordingCheck::NoSamples},
      {std::vector<float>(4799, 0.5f), 48000, RecordingCheck::TooShort},
      {std::vector<float>(4800, 0.5f), 48000, RecordingCheck::Accepted},
      {std::vector<float>(4409, 0.5f), 44100, RecordingCheck::TooShort},
      {std::vector<float>(4410, 0.5f), 44100, RecordingCheck::Accepted},
      {std::vector<float>(1101, 0.5f), 11025, RecordingCheck::TooShort},
      {std::vector<float>(1102, 0.5f), 11025, RecordingCheck::Accepted},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_recording(measured(c.samples), c.rate), c.expected) << c.samples.size() << " @ " << c.rate;
  }
  // rms alone or peak alone is not silence: both must hold.
  RecordingMeasures loud_rms{0, 0, 24000, 0.003f, 0.01f};
  EXPECT_EQ(check_recording(loud_rms, 48000), RecordingCheck::Accepted);
}

TEST_F(RecordingTest, MeasuresIgnoreNanForThePeakAndClampTheDuration) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> samples = {0.0f, nan, -0.25f, 0.125f, nan};
  RecordingMeasures m = measure_recording(samples, 7, 1000, 1500);
  EXPECT_EQ(m.peak, 0.25f);
  EXPECT_TRUE(std::isnan(m.rms));
  EXPECT_EQ(m.duration_ms, 500u);
  EXPECT_EQ(m.callback_samples, 7u);
  EXPECT_EQ(m.drained_samples, 5u);
  // A NaN rms is never below the threshold: a quiet recording with NaN samples is not silence.
  std::vector<float> quiet(4800, 0.0f);
  quiet[10] = nan;
  EXPECT_EQ(check_recording(measure_recording(quiet, 4800, 0, 0), 48000), RecordingCheck::Accepted);

  EXPECT_EQ(measure_recording(samples, 0, 2000, 1500).duration_ms, 0u);  // clock before the start
  EXPECT_EQ(measure_recording({}, 0, std::nullopt, 1500).duration_ms, 1500u);
  std::vector<float> square(100, 0.5f);
  EXPECT_FLOAT_EQ(measure_recording(square, 0, 0, 0).rms, 0.5f);
}

TEST_F(RecordingTest, NoSamplesAndSilenceAreReportedWithTheirCodes) {
  std::vector<float> quiet(24000, 0.0f);
  quiet[0] = 0.019f;
  const std::pair<std::vector<float>, const char*> cases[] = {{{}, "microphone_no_samples"},
                                                              {quiet, "microphone_silence"}};
  int rows = 0;
  for (const auto& [samples, code] : cases) {
    use_samples(samples);
    ASSERT_TRUE(answered_null("start_recording"));
    app.framework.clear_events();
    EXPECT_TRUE(answered_null("stop_recording_and_transcribe"));
    EXPECT_EQ(event_names(),
              (std::vector<std::string>{"state-changed", "recording-stopped", "transcription-error"}));
    EXPECT_EQ(states().back()["errorMessage"], code);
    EXPECT_EQ(payload_of("transcription-error"), code);
    EXPECT_EQ(count_rows("SELECT COUNT(*) FROM usage_events WHERE event_type = 'error' AND app_name = '" +
                         std::string(code) + "'"),
              1);
    ++rows;
    app.time.advance(5s);
    EXPECT_EQ(status(), AppStatus::Idle);
  }
  EXPECT_TRUE(log->contains("microphone_no_samples: duration_ms="));
  EXPECT_TRUE(log->contains("microphone_silence: duration_ms="));
  EXPECT_TRUE(log->contains("Recording stopped: duration_ms="));
}

TEST_F(RecordingTest, TooShortEmitsOnlyTheStateAndWritesNoRow) {
  use_samples(std::vector<float>(4799, 0.5f));
  ASSERT_TRUE(answered_null("start_recording"));
  app.framework.clear_events();
  EXPECT_TRUE(answered_null("stop_recording_and_transcribe"));
  EXPECT_EQ(event_names(), std::vector<std::string>{"state-changed"});
  EXPECT_EQ(states().back()["errorMessage"], "Enregistrement trop court (< 100ms)");
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM usage_events"), 0);
  EXPECT_TRUE(log->contains("Recording too short (4799 samples), ignoring"));

  use_samples(std::vector<float>(4800, 0.5f));
  ASSERT_TRUE(answered_null("start_recording"));
  app.framework.clear_events();
  EXPECT_TRUE(stopped_null());
  EXPECT_EQ(states().front()["status"], "transcribing");
}

TEST_F(RecordingTest, MissingModelIsAnErrorWithTheBackendText) {
  remove_model();
  {
    auto rt = runtime->lock();
    rt->settings.mute_system_audio_during_recording = true;
  }
  app.media->set_player("player", true);
  ASSERT_TRUE(answered_null("start_recording"));
  app.framework.clear_events();
  const std::string text = answer_error("stop_recording_and_transcribe");
  EXPECT_TRUE(text.starts_with("Model file not found: ")) << text;
  EXPECT_EQ(event_names(), (std::vector<std::string>{"state-changed", "recording-stopped", "transcription-started",
                                                     "state-changed", "transcription-error"}));
  EXPECT_EQ(states().back()["errorMessage"], text);
  EXPECT_EQ(payload_of("transcription-error"), text);
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM usage_events WHERE event_type = 'error'"), 1);
  EXPECT_TRUE(app.media->is_playing("player"));
  app.time.advance(5s);
  EXPECT_EQ(status(), AppStatus::Idle);
}

// --- the maximum length -----------------------------------------------------------------------

TEST_F(RecordingTest, MaximumLengthStopsTheRecording) {
  use_samples(std::vector<float>(100, 0.5f));  // the timer's stop ends as a short recording
  ASSERT_TRUE(answered_null("start_recording"));
  app.time.advance(59'999ms);
  EXPECT_EQ(status(), AppStatus::Recording);
  app.time.advance(1ms);
  EXPECT_FALSE(has_recorder());
  EXPECT_EQ(status(), AppStatus::Error);
  EXPECT_TRUE(log->contains("Max recording time reached, auto-stopping"));
  EXPECT_TRUE(log->contains("Recording too short (100 samples), ignoring"));
}

TEST_F(RecordingTest, EachTimerStopsOnlyItsOwnRecording) {
  ASSERT_TRUE(answered_null("start_recording"));
  app.time.advance(10s);
  ASSERT_TRUE(stopped_null());
  ASSERT_EQ(status(), AppStatus::Idle);
  app.time.advance(10s);
  use_samples(std::vector<float>(100, 0.5f));
  ASSERT_TRUE(answered_null("start_recording"));
  EXPECT_EQ(generation(), 2u);
  app.time.advance(40s);  // the first timer wakes at 60 s
  EXPECT_EQ(status(), AppStatus::Recording);
  EXPECT_FALSE(log->contains("Max recording time reached"));
  app.time.advance(20s);  // the second at 80 s
  EXPECT_FALSE(has_recorder());
  EXPECT_TRUE(log->contains("Max recording time reached, auto-stopping"));
}

TEST_F(RecordingTest, TimerFindingTranscribingDoesNothing) {
  ASSERT_TRUE(answered_null("start_recording"));
  ASSERT_TRUE(stopped_null());
  set_status(AppStatus::Transcribing);
  app.time.advance(60s);
  EXPECT_FALSE(log->contains("Max recording time reached"));
}

TEST_F(RecordingTest, StopForAnEarlierGenerationLeavesTheLiveRecording) {
  ASSERT_TRUE(answered_null("start_recording"));
  drop_recording();
  ASSERT_TRUE(answered_null("start_recording"));
  app.framework.clear_events();
  EXPECT_TRUE(stopped_null(1u));
  EXPECT_TRUE(has_recorder());
  EXPECT_EQ(status(), AppStatus::Recording);
  EXPECT_TRUE(app.framework.events().empty());
  EXPECT_TRUE(stopped_null(2u));
  EXPECT_FALSE(has_recorder());
}

// --- the error clear --------------------------------------------------------------------------

TEST_F(RecordingTest, OverlappingErrorClears) {
  set_status(AppStatus::Error, "first");
  schedule_error_reset(app.app, runtime);
  app.time.advance(3s);
  set_status(AppStatus::Error, "second");
  schedule_error_reset(app.app, runtime);
  app.time.advance(2s);  // t = 5 s: the first clear takes whatever error is there
  EXPECT_EQ(status(), AppStatus::Idle);
  app.framework.clear_events();
  app.time.advance(3s);  // t = 8 s: nothing left to clear
  EXPECT_TRUE(app.framework.events().empty());

  set_status(AppStatus::Error, "third");
  schedule_error_reset(app.app, runtime);
  app.time.advance(2s);
  set_status(AppStatus::Recording);
  app.time.advance(3s);
  EXPECT_EQ(status(), AppStatus::Recording);
}

TEST_F(RecordingTest, StartAfterAnErrorOutlivesTheClear) {
  {
    auto rt = runtime->lock();
    rt->settings.microphone_id = "9:Nothing";
  }
  ASSERT_FALSE(app.call("start_recording").resolved);
  app.time.advance(2s);
  {
    auto rt = runtime->lock();
    rt->settings.microphone_id = "default";
  }
  ASSERT_TRUE(answered_null("start_recording"));
  app.time.advance(3s);
  EXPECT_EQ(status(), AppStatus::Recording);
}

// --- mended faults ----------------------------------------------------------------------------

TEST_F(RecordingTest, MicrophoneChangeDuringARecordingKeepsIt) {
  ASSERT_TRUE(answered_null("start_recording"));
  {
    auto rt = runtime->lock();
    rt->capture_device.reset();
  }
  EXPECT_TRUE(stopped_null());
  EXPECT_EQ(status(), AppStatus::Idle);
  auto rt = runtime->lock();
  EXPECT_TRUE(rt->state.last_transcript.has_value());
}

TEST_F(RecordingTest, RecorderWithoutARateEndsInErrorAndResumesMedia) {
  {
    auto rt = runtime->lock();
    rt->recorder = std::make_shared<Recorder>(nullptr, std::make_shared<SampleQueue>(),
                                              std::make_shared<std::atomic<uint64_t>>(0), 0);
    rt->state.status = AppStatus::Recording;
    rt->media_paused = true;
    rt->paused_players = {"player"};
  }
  EXPECT_EQ(answer_error("stop_recording_and_transcribe"), "No recorder");
  EXPECT_EQ(status(), AppStatus::Error);
  EXPECT_EQ(app.media->calls(), std::vector<std::string>{"resume:player"});
  app.time.advance(5s);
  EXPECT_EQ(status(), AppStatus::Idle);
}

}  // namespace
}  // namespace tavrin
