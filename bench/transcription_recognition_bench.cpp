// The recognition run on a base-size synthetic model (width 512, 8 heads, 6 layers: the compute of
// a real base model) and 10 s of audio: the first dictation after the start-up preload and the
// later ones on the cached backend, with a fixed language and with detection ("auto"); then the
// same dictation against whisper-cli's in-process time on the same audio and parameters, as
// interleaved pairs; then each side with six busy processes on the machine against itself on the
// machine as it is, for the program's own thread choice and for fixed counts.

#include <benchmark/benchmark.h>
#include <whisper.h>

#include <signal.h>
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

#include "audio/wav.h"
#include "base/logging.h"
#include "bench_support.h"
#include "postprocess/builtin_corrections.h"
#include "postprocess/initial_prompt.h"
#include "support/child_process.h"
#include "transcription/local.h"
#include "transcription/synthetic_model.h"
#include "transcription/whisper_backend.h"

namespace {

namespace fs = std::filesystem;
using namespace tavrin;
using SteadyClock = std::chrono::steady_clock;

constexpr const char* kProfile = "tech";

const fs::path& work_dir() { return bench::work_dir("tavrin-recognition-bench"); }

const fs::path& model_path() {
  static const fs::path path = [] {
    // A copy of this program started by another benchmark uses that one's model file.
    if (const char* given = std::getenv("TAVRIN_BENCH_MODEL"); given != nullptr && *given != 0) {
      whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
      set_log_sink(nullptr);
      return fs::path(given);
    }
    return bench::write_base_size_model(work_dir());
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

// --- whisper-cli, the reference, and a busy machine ------------------------------------------

using bench::median;

// The dictation's parameters for whisper-cli.
std::vector<std::string> whisper_cli_args(int threads) {
  const std::string prompt = build_initial_prompt(kProfile, merge_builtin_corrections(kProfile, {}), false);
  return {bench::whisper_cli(), "-m", model_path().string(), "-f", wav_path().string(), "-l", "fr", "-t",
          std::to_string(threads), "-bo", "1", "-ac", "1500", "-nt", "-nf", "-sns", "-nfa", "--prompt", prompt};
}

// What one side's recognition took: its time, its CPU time and its context switches.
struct Run {
  double ms = -1;
  double cpu_ms = 0;
  long switches = 0;
};

// One whisper-cli run: its in-process time (total minus load, from its own timings).
Run whisper_cli_run(int threads) {
  const fs::path log = work_dir() / "cli.log";
  const bench::ProgramRun run = bench::run_program_measured(whisper_cli_args(threads), {}, {}, log);
  if (!run.ok) return {};
  return {bench::whisper_cli_run_ms(log), run.cpu_ms, run.context_switches};
}

double cpu_ms_self() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// The context switches of every thread of this process so far.
long context_switches_self() {
  long total = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "status");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        total += std::atol(line.c_str() + line.find(':') + 1);
    }
  }
  return total;
}

// One dictation of ours with `threads` compute threads (0: the program's own choice).
Run our_run(benchmark::State& state, const std::shared_ptr<WhisperBackend>& backend, int threads) {
  RecognitionParams params = recognition_default_params(TranscriptionQuality::Fast);
  params.language = "fr";
  params.vocabulary_profile = kProfile;
  params.dictionary = merge_builtin_corrections(kProfile, {});
  params.threads = threads;
  const double cpu = cpu_ms_self();
  const long switches = context_switches_self();
  const auto start = SteadyClock::now();
  auto text = transcribe_local(backend, ten_seconds(), params);
  Run run{std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count(), cpu_ms_self() - cpu,
          context_switches_self() - switches};
  if (!text.ok()) {
    state.SkipWithError(text.error().display().c_str());
    return {};
  }
  return run;
}

// Six processes of one thread each that keep a core busy, as a build or a browser does; stopped
// by their ids, and ended with this process however it ends.
class BusyMachine {
 public:
  explicit BusyMachine(int processes) {
    for (int i = 0; i < processes; ++i) {
      // A program of its own, as other work on the machine is: a forked copy of this process
      // would share the recognition's pages copy-on-write while it runs.
      pid_t pid = tavrin::testing::spawn_owned({"/bin/sh", "-c", "while :; do :; done"});
      if (pid > 0) pids_.push_back(pid);
    }
    // Until they are all on a core: each has used some CPU time.
    for (pid_t pid : pids_) {
      for (int tries = 0; tries < 200 && cpu_ticks(pid) == 0; ++tries) ::usleep(5000);
    }
  }
  ~BusyMachine() {
    // All at once, none of them reaped yet; each is reaped once its group is killed.
    for (pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (pid_t pid : pids_) tavrin::testing::wait_owned(pid, std::chrono::milliseconds::max());
  }

 private:
  static long cpu_ticks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0;
    for (int i = 0; i < 12 && fields >> field; ++i) {
      if (i == 11) utime = std::atol(field.c_str());
    }
    return utime;
  }
  std::vector<pid_t> pids_;
};

int pairs() {
  const char* text = std::getenv("TAVRIN_RECOGNITION_PAIRS");
  const int n = text != nullptr ? std::atoi(text) : 0;
  return n > 0 ? n : 5;
}

// Later dictations (cached backend, after the preload and one dictation) against whisper-cli's
// in-process time with the same parameters and thread count, interleaved.
void later_dictation_vs_whisper_cli(benchmark::State& state) {
  const bool have_cli = !bench::whisper_cli().empty();
  if (!have_cli) std::fprintf(stderr, "whisper-cli is not available: the reference is skipped\n");
  auto backend = preload();
  dictate(state, backend, "fr");
  std::vector<double> ours, cli, threads;
  double load = 0;
  for (auto _ : state) {
    for (int i = 0; i < pairs(); ++i) {
      // whisper-cli gets the count the program chooses at this moment.
      threads.push_back(recognition_thread_count());
      ours.push_back(our_run(state, backend, 0).ms);
      if (have_cli) {
        const Run run = whisper_cli_run(static_cast<int>(threads.back()));
        if (run.ms < 0) {
          state.SkipWithError("whisper-cli failed");
          return;
        }
        cli.push_back(run.ms);
      }
      load += bench::load_average() / pairs();
    }
  }
  state.counters["ours_ms"] = median(ours);
  state.counters["threads"] = median(threads);
  state.counters["load_avg_1min"] = load;
  if (have_cli) {
    state.counters["cli_ms"] = median(cli);
    state.counters["ours_vs_cli"] = median(ours) / median(cli);
  }
}

BENCHMARK(later_dictation_vs_whisper_cli)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A dictation with six busy processes on the machine against the same dictation on the machine
// as it is, interleaved (quiet, busy, quiet, busy...), ours and whisper-cli with the same thread
// count; range(0) is the thread count (0: the one the program chooses at the start of each run,
// which whisper-cli then gets too). The counts of CPU time and context switches of the loaded
// runs show what the threads did while they waited.
void dictation_under_load_vs_unloaded(benchmark::State& state) {
  const int fixed = static_cast<int>(state.range(0));
  const bool have_cli = !bench::whisper_cli().empty();
  if (!have_cli) std::fprintf(stderr, "whisper-cli is not available: the reference is skipped\n");
  auto backend = preload();
  dictate(state, backend, "fr");
  struct Side {
    std::vector<double> ms, cpu_ms, switches, threads;
    void add(const Run& run, int thread_count) {
      ms.push_back(run.ms);
      cpu_ms.push_back(run.cpu_ms);
      switches.push_back(static_cast<double>(run.switches));
      threads.push_back(thread_count);
    }
  };
  Side ours_quiet, ours_busy, cli_quiet, cli_busy;
  double load_quiet = 0, load_busy = 0;
  const auto measure = [&](Side& ours, Side& cli) {
    const int threads = fixed > 0 ? fixed : recognition_thread_count();
    ours.add(our_run(state, backend, fixed), threads);
    if (!have_cli) return true;
    const int cli_threads = fixed > 0 ? fixed : recognition_thread_count();
    const Run run = whisper_cli_run(cli_threads);
    if (run.ms < 0) return false;
    cli.add(run, cli_threads);
    return true;
  };
  for (auto _ : state) {
    for (int i = 0; i < pairs(); ++i) {
      load_quiet += bench::load_average() / pairs();
      if (!measure(ours_quiet, cli_quiet)) {
        state.SkipWithError("whisper-cli failed");
        return;
      }
      BusyMachine machine(6);
      load_busy += bench::load_average() / pairs();
      if (!measure(ours_busy, cli_busy)) {
        state.SkipWithError("whisper-cli failed");
        return;
      }
    }
  }
  state.counters["ours_ms"] = median(ours_quiet.ms);
  state.counters["ours_busy_ms"] = median(ours_busy.ms);
  state.counters["ours_busy_vs_quiet"] = median(ours_busy.ms) / median(ours_quiet.ms);
  state.counters["ours_threads"] = median(ours_quiet.threads);
  state.counters["ours_busy_threads"] = median(ours_busy.threads);
  state.counters["ours_busy_cpu_ms"] = median(ours_busy.cpu_ms);
  state.counters["ours_busy_switches"] = median(ours_busy.switches);
  state.counters["load_quiet"] = load_quiet;
  state.counters["load_busy"] = load_busy;
  if (have_cli) {
    state.counters["cli_ms"] = median(cli_quiet.ms);
    state.counters["cli_busy_ms"] = median(cli_busy.ms);
    state.counters["cli_busy_vs_quiet"] = median(cli_busy.ms) / median(cli_quiet.ms);
    state.counters["cli_busy_cpu_ms"] = median(cli_busy.cpu_ms);
    state.counters["cli_busy_switches"] = median(cli_busy.switches);
  }
}

BENCHMARK(dictation_under_load_vs_unloaded)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(7)
    ->Arg(4)
    ->Arg(3)
    ->Arg(2)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
ChildRun run_child(std::vector<std::string> args, const tavrin::testing::EnvOverrides& extra_env) {
  ChildRun run;
  const fs::path out = work_dir() / "child.out";
  const fs::path peak = work_dir() / "child.peak";
  args.insert(args.begin(), {"/usr/bin/time", "-f", "%M", "-o", peak.string()});
  run.ok = bench::run_program_measured(args, extra_env, out, {}).ok;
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
                              {{"TAVRIN_BENCH_MEMORY_CHILD", std::to_string(dictations)},
                               {"TAVRIN_BENCH_MEMORY_OUT", report.string()},
                               {"TAVRIN_BENCH_MODEL", model_path().string()}});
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
    if (!bench::whisper_cli().empty()) {
      ChildRun cli = run_child(whisper_cli_args(whisper_thread_count()), {});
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

}  // namespace
