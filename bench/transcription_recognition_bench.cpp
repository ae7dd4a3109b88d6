// The recognition run on a base-size synthetic model (width 512, 8 heads, 6 layers: the compute of
// a real base model) and 10 s of audio: the first dictation after the start-up preload and the
// later ones on the cached backend, with a fixed language and with detection ("auto"); then the
// same dictation against whisper-cli's in-process time on the same audio and parameters, idle
// and with six busy processes on the machine, as interleaved pairs.

#include <benchmark/benchmark.h>
#include <whisper.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/logging.h"
#include "audio/wav.h"
#include "transcription/local.h"
#include "transcription/postprocess/builtin_corrections.h"
#include "transcription/postprocess/initial_prompt.h"
#include "transcription/synthetic_model.h"
#include "transcription/whisper_backend.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tavrin;
using SteadyClock = std::chrono::steady_clock;

constexpr const char* kProfile = "tech";

const fs::path& work_dir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("tavrin-recognition-bench-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

const fs::path& model_path() {
  static const fs::path path = [] {
    whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
    set_log_sink(nullptr);
    // A copy of this program started by another benchmark uses that one's model file.
    if (const char* given = std::getenv("TAVRIN_BENCH_MODEL"); given != nullptr && *given != 0) return fs::path(given);
    testing::SyntheticModelSpec spec;
    spec.width = 512;
    spec.heads = 8;
    spec.layers = 6;
    testing::write_synthetic_model(work_dir() / "base.bin", spec);
    return work_dir() / "base.bin";
  }();
  return path;
}

std::shared_ptr<WhisperBackend> load() {
  auto backend = load_whisper_backend(model_path().string());
  if (!backend.ok()) throw std::runtime_error(backend.error().display());
  return backend.value();
}

// The start-up preload: the load, then the warm-up it does before it reports.
std::shared_ptr<WhisperBackend> preload() {
  auto backend = load();
  warm_up_recognition(backend);
  return backend;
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

const fs::path& wav_path() {
  static const fs::path path = [] {
    fs::path p = work_dir() / "ten_seconds.wav";
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(ten_seconds().data()), static_cast<std::streamsize>(ten_seconds().size()));
    return p;
  }();
  return path;
}

long minor_faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

bool dictate(benchmark::State& state, const std::shared_ptr<WhisperBackend>& backend, const char* language) {
  RecognitionParams params = recognition_default_params(TranscriptionQuality::Fast);
  params.language = language;
  params.vocabulary_profile = kProfile;
  params.dictionary = merge_builtin_corrections(kProfile, {});
  auto text = transcribe_local(backend, ten_seconds(), params);
  if (!text.ok()) state.SkipWithError(text.error().display().c_str());
  return text.ok();
}

double dictation_ms(benchmark::State& state, const std::shared_ptr<WhisperBackend>& backend) {
  const auto start = SteadyClock::now();
  if (!dictate(state, backend, "fr")) return 0;
  return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

const char* language_of(const benchmark::State& state) { return state.range(0) == 0 ? "fr" : "auto"; }

// Each run preloads the model anew (not timed), so each timed dictation is the first after a start.
void first_dictation(benchmark::State& state) {
  long faults = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto backend = preload();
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
  auto backend = preload();
  dictate(state, backend, language_of(state));
  const long before = minor_faults();
  for (auto _ : state) dictate(state, backend, language_of(state));
  state.counters["page_faults"] =
      benchmark::Counter(static_cast<double>(minor_faults() - before), benchmark::Counter::kAvgIterations);
}

BENCHMARK(first_dictation)->ArgName("auto")->Arg(0)->Arg(1)->Iterations(6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(later_dictation)->ArgName("auto")->Arg(0)->Arg(1)->Iterations(6)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- whisper-cli, the reference ------------------------------------------------------------

// WHISPER_CLI when set, else the cached build of scripts/build-whisper.sh (built on first use,
// about a minute on 8 cores); empty when there is none.
const std::string& whisper_cli() {
  static const std::string path = []() -> std::string {
    if (const char* chosen = std::getenv("WHISPER_CLI"); chosen != nullptr && *chosen != 0) return chosen;
    const std::string script = std::string(TAVRIN_SOURCE_DIR) + "/scripts/build-whisper.sh";
    std::fprintf(stderr, "finding or building whisper-cli (%s cli)\n", script.c_str());
    FILE* out = ::popen(("bash '" + script + "' cli 2>/dev/null").c_str(), "r");
    if (out == nullptr) return {};
    std::string last, line;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, out) != nullptr) {
      line = buffer;
      if (!line.empty() && line.back() == '\n') line.pop_back();
      if (!line.empty()) last = line;
    }
    if (::pclose(out) != 0 || !fs::exists(last)) return {};
    return last;
  }();
  return path;
}

// The environment as it came: whisper-cli runs as a user would start it (the recognition
// library's own compute-thread settings are gone from it once the program is running).
std::vector<std::string> user_environment() {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) out.emplace_back(*e);
  return out;
}

// One whisper-cli run with the dictation's parameters: its in-process time in ms (total minus
// load, from its own timings), or a negative value when it failed.
double whisper_cli_ms(int threads) {
  const std::string prompt = build_initial_prompt(kProfile, merge_builtin_corrections(kProfile, {}), false);
  std::vector<std::string> args = {whisper_cli(), "-m", model_path().string(), "-f", wav_path().string(),
                                   "-l", "fr", "-t", std::to_string(threads), "-bo", "1", "-ac", "1500",
                                   "-nt", "-nf", "-sns", "-nfa", "--prompt", prompt};
  const fs::path log = work_dir() / "cli.log";
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto env = user_environment();
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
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

// Six processes that keep a core busy each, as a build or a browser does; stopped by their ids.
class BusyMachine {
 public:
  explicit BusyMachine(int processes) {
    for (int i = 0; i < processes; ++i) {
      pid_t pid = ::fork();
      if (pid == 0) {
        volatile uint64_t n = 0;
        for (;;) n = n + 1;
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~BusyMachine() {
    for (pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }

 private:
  std::vector<pid_t> pids_;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double load_average() {
  double one = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &one) != 1) one = 0;
    std::fclose(f);
  }
  return one;
}

int pairs() {
  const char* text = std::getenv("TAVRIN_RECOGNITION_PAIRS");
  const int n = text != nullptr ? std::atoi(text) : 0;
  return n > 0 ? n : 5;
}

// Later dictations (cached backend, after the preload and one dictation) against whisper-cli,
// interleaved; range(0) is the number of busy processes running meanwhile (0 or 6).
void later_dictation_vs_whisper_cli(benchmark::State& state) {
  const int busy = static_cast<int>(state.range(0));
  const bool have_cli = !whisper_cli().empty();
  if (!have_cli) std::fprintf(stderr, "whisper-cli is not available: the reference is skipped\n");
  auto backend = preload();
  dictate(state, backend, "fr");
  const int threads = whisper_thread_count();
  std::vector<double> ours, cli;
  double load = 0;
  for (auto _ : state) {
    BusyMachine machine(busy);
    for (int i = 0; i < pairs(); ++i) {
      ours.push_back(dictation_ms(state, backend));
      if (have_cli) {
        const double ms = whisper_cli_ms(threads);
        if (ms < 0) {
          state.SkipWithError("whisper-cli failed");
          return;
        }
        cli.push_back(ms);
      }
      load += load_average() / pairs();
    }
  }
  state.counters["ours_ms"] = median(ours);
  state.counters["threads"] = threads;
  state.counters["load_avg_1min"] = load;
  if (have_cli) {
    state.counters["cli_ms"] = median(cli);
    state.counters["ours_vs_cli"] = median(ours) / median(cli);
  }
}

BENCHMARK(later_dictation_vs_whisper_cli)->ArgName("busy")->Arg(0)->Arg(6)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- memory over many dictations ----------------------------------------------------------

// A fresh copy of this program (TAVRIN_BENCH_MEMORY_CHILD=<n>) preloads, dictates n times and
// writes its resident size after each dictation to standard output, one line each, in kB.
long resident_kb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// Registered only in that copy of the program (run with --benchmark_filter=dictation_memory_child).
void dictation_memory_child(benchmark::State& state) {
  const int n = std::atoi(std::getenv("TAVRIN_BENCH_MEMORY_CHILD"));
  std::ofstream out(std::getenv("TAVRIN_BENCH_MEMORY_OUT"));
  for (auto _ : state) {
    auto backend = preload();
    RecognitionParams params = recognition_default_params(TranscriptionQuality::Fast);
    params.language = "fr";
    params.vocabulary_profile = kProfile;
    params.dictionary = merge_builtin_corrections(kProfile, {});
    for (int i = 0; i < n; ++i) {
      if (!transcribe_local(backend, ten_seconds(), params).ok()) {
        state.SkipWithError("a dictation failed");
        return;
      }
      out << resident_kb() << "\n" << std::flush;
    }
  }
}

const bool g_memory_child_registered = [] {
  if (std::getenv("TAVRIN_BENCH_MEMORY_CHILD") != nullptr && std::getenv("TAVRIN_BENCH_MEMORY_OUT") != nullptr) {
    benchmark::RegisterBenchmark("dictation_memory_child", dictation_memory_child)->Iterations(1);
  }
  return true;
}();

struct ChildRun {
  bool ok = false;
  long max_rss_kb = 0;
  std::string out;
};

// Runs argv with its standard output captured and its standard error discarded. The peak is
// taken by /usr/bin/time, a small process of its own: a child spawned straight from this
// (large) process would count this process's resident size as its own peak.
ChildRun run_child(std::vector<std::string> args, const std::vector<std::string>& extra_env) {
  ChildRun run;
  const fs::path out = work_dir() / "child.out";
  const fs::path peak = work_dir() / "child.peak";
  args.insert(args.begin(), {"/usr/bin/time", "-f", "%M", "-o", peak.string()});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto env = user_environment();
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return run;
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::ifstream peak_in(peak);
  run.ok = run.ok && static_cast<bool>(peak_in >> run.max_rss_kb);
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  run.out = text.str();
  return run;
}

// The peak resident size of a process that preloads and dictates, against whisper-cli's peak
// on the same audio, model and parameters; and the growth of the resident size from the 5th to
// the last dictation (TAVRIN_MEMORY_DICTATIONS, default 40).
void dictation_memory_vs_whisper_cli(benchmark::State& state) {
  const char* text = std::getenv("TAVRIN_MEMORY_DICTATIONS");
  const int dictations = std::max(6, text != nullptr ? std::atoi(text) : 40);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  (void)model_path();
  (void)wav_path();
  for (auto _ : state) {
    const fs::path report = work_dir() / "memory.txt";
    ChildRun ours = run_child({self, "--benchmark_filter=dictation_memory_child"},
                              {"TAVRIN_BENCH_MEMORY_CHILD=" + std::to_string(dictations),
                               "TAVRIN_BENCH_MEMORY_OUT=" + report.string(),
                               "TAVRIN_BENCH_MODEL=" + model_path().string()});
    if (!ours.ok) {
      state.SkipWithError("the dictating process failed");
      return;
    }
    std::vector<long> rss;
    std::ifstream lines(report);
    for (long kb; lines >> kb;) rss.push_back(kb);
    if (rss.size() != static_cast<size_t>(dictations)) {
      state.SkipWithError("the dictating process reported too little");
      return;
    }
    state.counters["ours_peak_MB"] = static_cast<double>(ours.max_rss_kb) / 1024.0;
    state.counters["rss_5th_MB"] = static_cast<double>(rss[4]) / 1024.0;
    state.counters["rss_last_MB"] = static_cast<double>(rss.back()) / 1024.0;
    state.counters["growth_5th_to_last_MB"] = static_cast<double>(rss.back() - rss[4]) / 1024.0;
    state.counters["dictations"] = dictations;
    if (!whisper_cli().empty()) {
      const std::string prompt = build_initial_prompt(kProfile, merge_builtin_corrections(kProfile, {}), false);
      ChildRun cli = run_child({whisper_cli(), "-m", model_path().string(), "-f", wav_path().string(), "-l", "fr", "-t",
                                std::to_string(whisper_thread_count()), "-bo", "1", "-ac", "1500", "-nt", "-nf",
                                "-sns", "-nfa", "--prompt", prompt},
                               {});
      if (cli.ok) {
        state.counters["cli_peak_MB"] = static_cast<double>(cli.max_rss_kb) / 1024.0;
        state.counters["ours_minus_cli_MB"] = static_cast<double>(ours.max_rss_kb - cli.max_rss_kb) / 1024.0;
      }
    } else {
      std::fprintf(stderr, "whisper-cli is not available: the reference is skipped\n");
    }
  }
}

BENCHMARK(dictation_memory_vs_whisper_cli)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    fs::remove_all(work_dir(), ec);
  }
} cleanup;

}  // namespace
