#pragma once
// What the recognition and import benchmarks share: a folder of their own, the base-size
// synthetic model, whisper-cli (the reference) and its runs, the load average, medians.

#include <filesystem>
#include <string>
#include <vector>

#include "audio/audio_servers.h"

namespace tavrin::bench {

// A folder of this run's own, "<temporary folder>/<name>-<pid>", made on first use and removed
// when the program ends.
const std::filesystem::path& work_dir(const std::string& name);

// The base-size synthetic model (width 512, 8 heads, 6 layers: the compute of a real base model),
// written into `dir` as "base.bin"; whisper.cpp's and the program's logs are silenced.
std::filesystem::path write_base_size_model(const std::filesystem::path& dir);

// WHISPER_CLI when set, else the cached build of scripts/build-whisper.sh (built on first use,
// about a minute on 8 cores); empty when there is none.
const std::string& whisper_cli();

// One program run to its end, with what it used.
struct ProgramRun {
  bool ok = false;       // exited with 0
  double wall_ms = 0;
  double cpu_ms = 0;     // user + system
  long context_switches = 0;  // voluntary + involuntary
};
// Runs argv (searched in PATH) in the environment this program was started with, plus `env`;
// standard output and error go to the files given (empty: discarded).
ProgramRun run_program_measured(const std::vector<std::string>& argv, const testing::EnvOverrides& env = {},
                                const std::filesystem::path& out = {}, const std::filesystem::path& err = {});

// whisper-cli's own time from its log (total minus the model load), in ms; negative when the
// log has no timings.
double whisper_cli_run_ms(const std::filesystem::path& log);

// The 1-minute load average.
double load_average();

double median(std::vector<double> values);

}  // namespace tavrin::bench
