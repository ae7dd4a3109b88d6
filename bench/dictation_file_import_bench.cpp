// Importing a long MP3 (10 minutes; TAVRIN_IMPORT_SECONDS changes it) through the file import's
// blocking chain (decode, high-quality recognition, post-processing) on a base-size synthetic
// model, against ffmpeg's decode to a 16 kHz WAV followed by whisper-cli on it with the same
// parameters (beam 8, word splitting, previous-text context, the initial prompt, the threads),
// as interleaved pairs (TAVRIN_IMPORT_PAIRS, default 1).

#include <benchmark/benchmark.h>
#include <whisper.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/logging.h"
#include "bench_support.h"
#include "dictation/file_transcription.h"
#include "postprocess/builtin_corrections.h"
#include "postprocess/initial_prompt.h"
#include "records/records.h"
#include "transcription/local.h"
#include "transcription/synthetic_model.h"
#include "transcription/whisper_backend.h"

namespace {

namespace fs = std::filesystem;
using namespace tavrin;
using SteadyClock = std::chrono::steady_clock;

constexpr const char* kProfile = "all";

const fs::path& work_dir() { return bench::work_dir("tavrin-import-bench"); }

int env_int(const char* name, int fallback) {
  const char* text = std::getenv(name);
  const int n = text != nullptr ? std::atoi(text) : 0;
  return n > 0 ? n : fallback;
}

// Runs argv to its end with its output discarded; true when it exited with 0.
bool run(const std::vector<std::string>& args) { return tavrin::testing::run_program(args) == 0; }

// A speech-like tone made by sox and encoded by ffmpeg, once per run.
fs::path long_mp3(int seconds) {
  const fs::path wav = work_dir() / "source.wav", mp3 = work_dir() / "long.mp3";
  if (!fs::exists(mp3)) {
    if (!run({"sox", "-n", "-r", "44100", "-c", "2", wav.string(), "synth", std::to_string(seconds), "sine", "180-900",
              "tremolo", "4", "60", "vol", "0.4"}) ||
        !run({"ffmpeg", "-y", "-loglevel", "error", "-i", wav.string(), "-b:a", "128k", mp3.string()})) {
      return {};
    }
    fs::remove(wav);
  }
  return mp3;
}

const fs::path& model_path() {
  static const fs::path path = bench::write_base_size_model(work_dir());
  return path;
}

double seconds_since(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

void import_long_mp3_vs_ffmpeg_and_whisper_cli(benchmark::State& state) {
  const fs::path mp3 = long_mp3(env_int("TAVRIN_IMPORT_SECONDS", 600));
  if (mp3.empty()) {
    state.SkipWithError("sox or ffmpeg could not make the MP3");
    return;
  }
  auto loaded = load_whisper_backend(model_path().string());
  if (!loaded.ok()) {
    state.SkipWithError(loaded.error().display().c_str());
    return;
  }
  const std::string cli = bench::whisper_cli();
  if (cli.empty()) std::fprintf(stderr, "whisper-cli is not available: the reference is skipped\n");
  FileTranscriptionInput input;
  input.path = mp3.string();
  input.language = "fr";
  input.vocabulary_profile = kProfile;
  input.backend = loaded.value();
  const std::string prompt = build_initial_prompt(kProfile, merge_builtin_corrections(kProfile, {}), false);
  const fs::path wav = work_dir() / "decoded.wav";
  double ours = 0, reference = 0;
  const int pairs = env_int("TAVRIN_IMPORT_PAIRS", 1);
  for (auto _ : state) {
    for (int i = 0; i < pairs; ++i) {
      auto start = SteadyClock::now();
      auto text = transcribe_file_blocking(input);
      ours += seconds_since(start) / pairs;
      if (!text.ok()) {
        state.SkipWithError(text.error().display().c_str());
        return;
      }
      if (cli.empty()) continue;
      // whisper-cli gets the thread count the import chooses at this moment.
      const int threads = recognition_thread_count();
      start = SteadyClock::now();
      const bool ok = run({"ffmpeg", "-y", "-loglevel", "error", "-i", mp3.string(), "-ar", "16000", "-ac", "1", "-c:a",
                           "pcm_s16le", wav.string()}) &&
                      run({cli, "-m", model_path().string(), "-f", wav.string(), "-l", "fr", "-t",
                           std::to_string(threads), "-bs", "8", "-sow", "-nt", "-nf", "-sns", "-nfa",
                           "--prompt", prompt});
      reference += seconds_since(start) / pairs;
      if (!ok) {
        state.SkipWithError("ffmpeg or whisper-cli failed");
        return;
      }
    }
  }
  state.counters["ours_s"] = ours;
  if (!cli.empty()) {
    state.counters["ffmpeg_and_cli_s"] = reference;
    state.counters["ours_vs_reference"] = ours / reference;
  }
  state.counters["load_avg_1min"] = bench::load_average();
}

BENCHMARK(import_long_mp3_vs_ffmpeg_and_whisper_cli)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
