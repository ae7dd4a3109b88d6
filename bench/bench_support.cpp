// The benchmarks' shared reference runs: whisper-cli found or built, programs run and measured.
#include "bench_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <unistd.h>
#include <whisper.h>

#include "base/logging.h"
#include "transcription/synthetic_model.h"

namespace tavrin::bench {

namespace fs = std::filesystem;

namespace {

struct RemovedAtExit {
  fs::path dir;
  ~RemovedAtExit() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

}  // namespace

const fs::path& work_dir(const std::string& name) {
  static RemovedAtExit folder;
  if (folder.dir.empty()) {
    folder.dir = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    fs::create_directories(folder.dir);
  }
  return folder.dir;
}

fs::path write_base_size_model(const fs::path& dir) {
  whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
  set_log_sink(nullptr);
  testing::SyntheticModelSpec spec;
  spec.width = 512;
  spec.heads = 8;
  spec.layers = 6;
  testing::write_synthetic_model(dir / "base.bin", spec);
  return dir / "base.bin";
}

const std::string& whisper_cli() {
  static const std::string path = []() -> std::string {
    if (const char* chosen = std::getenv("WHISPER_CLI"); chosen != nullptr && *chosen != 0) return chosen;
    const std::string script = std::string(TAVRIN_SOURCE_DIR) + "/scripts/build-whisper.sh";
    std::fprintf(stderr, "finding or building whisper-cli (%s cli)\n", script.c_str());
    FILE* out = ::popen(("bash '" + script + "' cli 2>/dev/null").c_str(), "r");
    if (out == nullptr) return {};
    std::string last;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, out) != nullptr) {
      std::string line = buffer;
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      if (!line.empty()) last = line;
    }
    if (::pclose(out) != 0 || !fs::exists(last)) return {};
    return last;
  }();
  return path;
}

ProgramRun run_program_measured(const std::vector<std::string>& argv, const testing::EnvOverrides& env,
                                const fs::path& out, const fs::path& err) {
  ProgramRun run;
  const auto start = std::chrono::steady_clock::now();
  rusage usage{};
  const int status = testing::wait_program(testing::spawn_program(argv, env, out, err), &usage);
  run.wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  run.ok = status == 0;
  const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  run.cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
  run.context_switches = usage.ru_nvcsw + usage.ru_nivcsw;
  return run;
}

double whisper_cli_run_ms(const fs::path& log) {
  std::ifstream in(log);
  std::string line;
  double total = -1, load_ms = 0;
  while (std::getline(in, line)) {
    double value = 0;
    if (std::sscanf(line.c_str(), "whisper_print_timings: total time = %lf ms", &value) == 1) total = value;
    if (std::sscanf(line.c_str(), "whisper_print_timings: load time = %lf ms", &value) == 1) load_ms = value;
  }
  return total < 0 ? -1 : total - load_ms;
}

double load_average() {
  double one = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &one) != 1) one = 0;
    std::fclose(f);
  }
  return one;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace tavrin::bench
