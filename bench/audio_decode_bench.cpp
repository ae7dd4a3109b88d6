// Importing long audio files: time and peak memory of decoding silent FLAC files at high sample
// rates, just under and just over the 30-minute limit. Each run decodes in a child process, whose
// peak resident size is the figure reported (baseline: a child that decodes nothing).

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "audio/decode.h"

namespace {

namespace fs = std::filesystem;

const fs::path& fixture_dir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("tavrin-decode-bench-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// A silent mono FLAC of that length and rate, made by sox once per run.
fs::path silent_flac(unsigned rate, unsigned minutes) {
  fs::path p = fixture_dir() / ("silence-" + std::to_string(rate) + "-" + std::to_string(minutes) + ".flac");
  if (!fs::exists(p)) {
    std::string cmd = "sox -n -r " + std::to_string(rate) + " -c 1 -b 16 " + p.string() + " synth " +
                      std::to_string(minutes * 60) + " sine 0 vol 0";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "sox failed: %s\n", cmd.c_str());
  }
  return p;
}

// Peak resident kilobytes of a child that decodes `path` (nothing when empty).
long child_peak_kb(const fs::path& path, bool& decoded) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int code = 0;
    if (!path.empty()) code = tavrin::decode_audio_file(path.string()).ok() ? 0 : 3;
    ::_exit(code);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  decoded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return usage.ru_maxrss;
}

void decode_long_file(benchmark::State& state) {
  const auto rate = static_cast<unsigned>(state.range(0));
  const auto minutes = static_cast<unsigned>(state.range(1));
  const fs::path file = silent_flac(rate, minutes);
  bool decoded = false;
  long peak = 0;
  for (auto _ : state) peak = child_peak_kb(file, decoded);
  bool unused = false;
  state.counters["peak_MB"] = static_cast<double>(peak) / 1024.0;
  state.counters["baseline_MB"] = static_cast<double>(child_peak_kb({}, unused)) / 1024.0;
  state.counters["file_MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
  state.counters["decoded"] = decoded ? 1 : 0;
}

BENCHMARK(decode_long_file)
    ->ArgNames({"rate", "minutes"})
    ->Args({48000, 29})
    ->Args({48000, 31})
    ->Args({192000, 29})
    ->Args({384000, 31})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    fs::remove_all(fixture_dir(), ec);
  }
} cleanup;

}  // namespace
