// The benchmarks' shared reference runs: whisper-cli found or built, programs run and measured.
#include "bench_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace tavrin::bench {

namespace fs = std::filesystem;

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
