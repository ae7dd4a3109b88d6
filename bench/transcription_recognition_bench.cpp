// The recognition run on a base-size synthetic model (width 512, 8 heads, 6 layers: the compute of
// a real base model) and 10 s of audio: the first dictation on a freshly loaded backend and the
// later ones on the cached backend, with a fixed language and with detection ("auto").

#include <benchmark/benchmark.h>
#include <whisper.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/logging.h"
#include "audio/wav.h"
#include "transcription/local.h"
#include "transcription/synthetic_model.h"
#include "transcription/whisper_backend.h"

namespace {

namespace fs = std::filesystem;
using namespace tavrin;

const fs::path& model_path() {
  static const fs::path path = [] {
    whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
    set_log_sink(nullptr);
    fs::path dir = fs::temp_directory_path() / ("tavrin-recognition-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    testing::SyntheticModelSpec spec;
    spec.width = 512;
    spec.heads = 8;
    spec.layers = 6;
    testing::write_synthetic_model(dir / "base.bin", spec);
    return dir / "base.bin";
  }();
  return path;
}

std::shared_ptr<WhisperBackend> load() {
  auto backend = load_whisper_backend(model_path().string());
  if (!backend.ok()) throw std::runtime_error(backend.error().display());
  return backend.value();
}

const std::vector<uint8_t>& ten_seconds() {
  static const std::vector<uint8_t> wav = [] {
    std::vector<float> s(160000);
    for (size_t i = 0; i < s.size(); ++i)
      s[i] = 0.3f * std::sin(static_cast<float>(i) * 0.05f) * std::sin(static_cast<float>(i) * 0.0007f);
    return encode_wav_16k(s).value();
  }();
  return wav;
}

long minor_faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

void dictate(benchmark::State& state, const std::shared_ptr<WhisperBackend>& backend, const char* language) {
  RecognitionParams params = recognition_default_params(TranscriptionQuality::Fast);
  params.language = language;
  params.vocabulary_profile = "tech";
  auto text = transcribe_local(backend, ten_seconds(), params);
  if (!text.ok()) state.SkipWithError(text.error().display().c_str());
}

const char* language_of(const benchmark::State& state) { return state.range(0) == 0 ? "fr" : "auto"; }

// Each run loads the model anew (not timed), so each timed dictation is the first on its backend.
void first_dictation(benchmark::State& state) {
  long faults = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto backend = load();
    const long before = minor_faults();
    state.ResumeTiming();
    dictate(state, backend, language_of(state));
    state.PauseTiming();
    faults += minor_faults() - before;
    backend.reset();
    state.ResumeTiming();
  }
  state.counters["page_faults"] = benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
}

// One backend, as the cache keeps it; one dictation before the timed ones.
void later_dictation(benchmark::State& state) {
  auto backend = load();
  dictate(state, backend, language_of(state));
  const long before = minor_faults();
  for (auto _ : state) dictate(state, backend, language_of(state));
  state.counters["page_faults"] =
      benchmark::Counter(static_cast<double>(minor_faults() - before), benchmark::Counter::kAvgIterations);
}

BENCHMARK(first_dictation)->ArgName("auto")->Arg(0)->Arg(1)->Iterations(6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(later_dictation)->ArgName("auto")->Arg(0)->Arg(1)->Iterations(6)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    fs::remove_all(model_path().parent_path(), ec);
  }
} cleanup;

}  // namespace
