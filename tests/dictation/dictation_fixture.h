#pragma once
// A dictation on the fake platform with test time: a fake microphone, an in-memory database,
// the synthetic speech model, and readers for the events that went out.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dictation/dictation_commands.h"
#include "dictation/recording.h"
#include "platform/fakes/fake_audio_host.h"
#include "platform/fakes/fake_clipboard.h"
#include "platform/fakes/fake_key_injector.h"
#include "runtime/state.h"
#include "storage/database.h"
#include "support/test_support.h"
#include "transcription/synthetic_model.h"

namespace tavrin::testing {

// A 440 Hz tone of `seconds` at `rate`.
inline std::vector<float> tone(double seconds, uint32_t rate, float amplitude = 0.3f) {
  std::vector<float> out(static_cast<size_t>(seconds * rate));
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / rate));
  }
  return out;
}

class DictationTest : public ::testing::Test {
 protected:
  explicit DictationTest(FakeApp::Threads threads = FakeApp::Threads::Manual) : app(threads) {}

  static void SetUpTestSuite() {
    models_ = new TempDir();
    write_synthetic_model(models_->path() / "ggml-base.bin");
  }
  static void TearDownTestSuite() {
    delete models_;
    models_ = nullptr;
  }

  void SetUp() override {
    register_dictation_commands(app.dispatcher);
    mic = app.audio_host->add(mic_spec(tone(0.5, 48000)));
    app.audio_host->set_default(mic);
    app.clipboard->set_now([this] { return app.time.monotonic_ms(); });
    AppRuntime initial;
    initial.db = open_database(":memory:").value();
    initial.model_dirs = {models_->path(), models_->path() / "resources"};
    runtime = app.make_runtime(std::move(initial));
  }

  static platform::FakeDeviceSpec mic_spec(std::vector<float> samples, uint32_t rate = 48000) {
    platform::FakeDeviceSpec spec;
    spec.default_config = platform::StreamConfig{1, rate, platform::SampleFormat::F32};
    spec.samples_on_play = std::move(samples);
    return spec;
  }

  // Points the model folders at an empty place: no model can be loaded.
  void remove_model() {
    auto rt = runtime->lock();
    rt->model_dirs = {models_->path() / "none", models_->path() / "none"};
    rt->speech_backend.reset();
  }

  std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    for (const auto& e : app.framework.events()) names.push_back(e.name);
    return names;
  }
  // The payloads of every "state-changed", in order.
  std::vector<Json> states() const {
    std::vector<Json> out;
    for (const auto& e : app.framework.events_named("state-changed")) out.push_back(Json::parse(e.payload));
    return out;
  }
  std::string payload_of(const std::string& name) const {
    auto events = app.framework.events_named(name);
    return events.empty() ? std::string() : Json::parse(events.back().payload).get<std::string>();
  }
  AppStatus status() {
    auto rt = runtime->lock();
    return rt->state.status;
  }
  void set_status(AppStatus s, std::optional<std::string> message = std::nullopt) {
    auto rt = runtime->lock();
    rt->state.status = s;
    rt->state.error_message = std::move(message);
  }
  int64_t count_rows(const std::string& sql) {
    auto rt = runtime->lock();
    auto stmt = Statement::prepare(*rt->db, sql);
    if (!stmt.ok() || !stmt->step().ok()) return -1;
    return stmt->integer(0).value_or(-1);
  }
  // The stop with a pipeline that answers at once (recognition is tested on its own and in the
  // whole-dictation tests); the job runs to its end.
  DictationOutcome stop(std::optional<uint64_t> generation = std::nullopt) {
    auto outcome = stop_recording_and_transcribe(app.app, runtime, generation, [](TranscriptionJob& job) {
      return Result<std::string>(job.samples.empty() ? std::string() : std::string("Bonjour le monde. "));
    });
    app.run_until_idle();
    return outcome;
  }
  bool stopped_null(std::optional<uint64_t> generation = std::nullopt) { return !stop(generation).has_value(); }

  std::string answer_error(const std::string& command) { return app.call(command).error(); }
  bool answered_null(const std::string& command) {
    Answer a = app.call(command);
    return a.resolved && a.json == "null";
  }

  static inline TempDir* models_ = nullptr;
  FakeApp app;
  std::shared_ptr<platform::FakeInputDevice> mic;
  std::shared_ptr<CapturedLog> log = CapturedLog::install();
  RuntimeHandle runtime;
};

}  // namespace tavrin::testing
