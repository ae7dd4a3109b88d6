// The work of our own around recognition in one dictation of 10 s at 48 kHz: the stop (drain,
// measures, checks, the dictionary and snippet reads), resampling, the WAV, the corrections
// merge and the prompt, the post-processing with 500 dictionary entries and 100 snippets, the
// paste over in-process devices, the usage and history rows and the events; recognition is
// replaced by a fixed text and the fixed waits pass on test time. Beside it, a recognition run
// of the same audio on the synthetic model, for the share.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <vector>

#include "audio/resample.h"
#include "audio/wav.h"
#include "dictation/recording.h"
#include "dictation/transcription_job.h"
#include "platform/fakes/fake_audio_host.h"
#include "platform/fakes/fake_clipboard.h"
#include "platform/fakes/fake_framework.h"
#include "platform/fakes/fake_key_injector.h"
#include "platform/fakes/fake_media_control.h"
#include "postprocess/postprocess.h"
#include "runtime/manual_runtime.h"
#include "storage/database.h"
#include "storage/dictionary_store.h"
#include "storage/snippet_store.h"
#include "transcription/local.h"
#include "transcription/synthetic_model.h"

namespace {

using namespace tavrin;
namespace fs = std::filesystem;

constexpr uint32_t kRate = 48000;
constexpr double kSeconds = 10.0;

// What recognition would have answered for the dictation: 60 words with fillers, number
// words, spelling slips and a snippet command.
const char* const kRecognised =
    "euh bonjour, je je voulais vous dire que la réunion de demain est déplacée à quatorze "
    "heures. du coup on va revoir la roadmap et le fichier jey son du projet avec vingt-deux "
    "points à valider. c est important, j ai besoin de vos retours sur gpt avant la fin de la "
    "semaine. merci d'avance et à bientot, insère signature";

std::vector<float> speech_like() {
  std::vector<float> out(static_cast<size_t>(kSeconds * kRate));
  for (size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    out[i] = static_cast<float>(0.2 * std::sin(2 * M_PI * 220 * t) * (0.5 + 0.5 * std::sin(2 * M_PI * 3 * t)));
  }
  return out;
}

std::string word(unsigned seed) {
  static const char* const syllables[] = {"ra", "lo", "mi", "ten", "bou", "ver", "cla", "nor", "pi", "sta"};
  std::string w;
  unsigned x = seed * 2654435761u + 12345u;
  for (unsigned i = 0; i < 3; ++i) {
    w += syllables[x % 10];
    x = x * 1103515245u + 12345u;
    x ^= x >> 13;
  }
  return w;
}

// The pipeline with recognition replaced by the fixed text.
Result<std::string> pipeline_without_recognition(TranscriptionJob& job) {
  std::vector<float> resampled = resample_to_16k(job.samples, job.sample_rate);
  auto wav = encode_wav_16k(resampled);
  if (!wav.ok()) return wav.take_error();
  const auto corrections = merge_builtin_corrections(job.vocabulary_profile, job.dictionary_entries);
  benchmark::DoNotOptimize(build_initial_prompt(job.vocabulary_profile, corrections, !job.transforms.remove_filler));
  benchmark::DoNotOptimize(wav.value().data());
  return postprocess_transcript(kRecognised, job.transforms, job.snippets, corrections);
}

struct Bench {
  fs::path dir = fs::temp_directory_path() / ("tavrin-dictation-bench-" + std::to_string(::getpid()));
  platform::FakeFramework framework;
  std::shared_ptr<platform::FakeAudioHost> host = std::make_shared<platform::FakeAudioHost>();
  std::shared_ptr<platform::FakeClipboard> clipboard = std::make_shared<platform::FakeClipboard>();
  ManualTime time;
  ManualRuntime tasks{time};
  AppHandle app{platform::Platform{framework, host, std::make_shared<platform::FakeMediaControl>(), clipboard,
                                   std::make_shared<platform::FakeKeyInjector>(), nullptr},
                tasks, time, time};
  RuntimeHandle runtime;
  std::shared_ptr<WhisperBackend> backend;

  Bench() {
    fs::create_directories(dir);
    testing::write_synthetic_model(dir / "ggml-base.bin");
    backend = load_whisper_backend((dir / "ggml-base.bin").string()).value();
    platform::FakeDeviceSpec spec;
    spec.default_config = platform::StreamConfig{1, kRate, platform::SampleFormat::F32};
    spec.samples_on_play = speech_like();
    host->set_default(host->add(spec));
    clipboard->set_now([this] { return time.monotonic_ms(); });

    AppRuntime initial;
    initial.db = open_database(dir / "tavrin.db").value();
    initial.transforms = Transforms{true, true, true, true, true};
    initial.speech_backend = backend;
    initial.speech_backend_profile = WhisperModelProfile::Small;
    for (unsigned i = 0; i < 500; ++i) {
      DictionaryEntry e;
      e.id = "entry-" + std::to_string(i);
      e.phrase = word(i) + (i % 3 == 0 ? " " + word(i + 1000) : "");
      e.replacement = "Terme" + std::to_string(i);
      e.case_sensitive = i % 10 == 0;
      (void)upsert_dictionary_entry(*initial.db, e, time);
    }
    for (unsigned i = 0; i < 100; ++i) {
      Snippet s;
      s.id = "snippet-" + std::to_string(i);
      s.cue = i == 7 ? std::string("signature") : word(i + 5000) + " " + word(i + 6000);
      if (i % 4 == 0) s.aliases = {word(i + 7000)};
      s.content = "Contenu du snippet " + std::to_string(i) + ", avec du texte.";
      (void)upsert_snippet(*initial.db, s, time);
    }
    runtime = std::make_shared<SharedRuntime>(std::move(initial));
  }
  ~Bench() {
    tasks.shutdown();
    runtime.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// Each dictation's time is kept too: its median and range are the figure (the stop to the text in
// the target, outside recognition and the shortcut's release detection).
void BM_DictationOwnWork(benchmark::State& state) {
  Bench b;
  std::vector<double> times;
  for (auto _ : state) {
    state.PauseTiming();
    b.framework.clear_events();
    b.clipboard->put_external_text("earlier");
    (void)start_recording(b.app, b.runtime);  // the capture delivers the 10 s at once
    b.time.advance(std::chrono::milliseconds(10'000));
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    (void)stop_recording_and_transcribe(b.app, b.runtime, std::nullopt, pipeline_without_recognition);
    b.tasks.run_until_idle();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  if (!times.empty()) {
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["min_ms"] = times.front();
    state.counters["max_ms"] = times.back();
  }
  auto rt = b.runtime->lock();
  if (rt->state.status != AppStatus::Idle || !rt->state.last_transcript) state.SkipWithError("the dictation failed");
}
BENCHMARK(BM_DictationOwnWork)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_RecognitionSyntheticModel(benchmark::State& state) {
  Bench b;
  const std::vector<float> samples = speech_like();
  const auto corrections = merge_builtin_corrections("all", {});
  for (auto _ : state) {
    auto wav = encode_wav_16k(resample_to_16k(samples, kRate));
    RecognitionParams params = recognition_default_params(TranscriptionQuality::Fast);
    params.dictionary = corrections;
    auto text = transcribe_local(b.backend, std::move(wav.value()), params);
    if (!text.ok()) state.SkipWithError("recognition failed");
  }
}
BENCHMARK(BM_RecognitionSyntheticModel)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
