// Start-up of the real program under a private Xvfb and session bus: exec to "Tavrin ready",
// exec to the main window's first painted content, and the idle memory (PSS) of the program and
// its WebKit processes, with a fresh data folder and no speech model each time. Then the idle
// cost: wake-ups and CPU time per second of the program and its WebKit processes, against a
// plain GTK3 window measured the same way in the same run.

#include <benchmark/benchmark.h>

#include "audio/audio_servers.h"
#include "support/child_process.h"
#include "support/x_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>


namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

#ifndef TAVRIN_PROGRAM
#define TAVRIN_PROGRAM "build/src/tavrin"
#endif
#ifndef TAVRIN_IDLE_ANCHOR
#define TAVRIN_IDLE_ANCHOR "build/bench/tavrin_idle_anchor"
#endif

// The program measured: TAVRIN_BINARY when set (to compare two builds), else this build's.
std::string program() {
  const char* chosen = std::getenv("TAVRIN_BINARY");
  return chosen != nullptr && *chosen != 0 ? chosen : TAVRIN_PROGRAM;
}

constexpr auto kReadyLimit = std::chrono::seconds(30);
constexpr auto kSettleLimit = std::chrono::seconds(20);
constexpr auto kSettleAtLeast = std::chrono::seconds(3);
constexpr auto kStopLimit = std::chrono::seconds(5);
constexpr const char* kReadyLine = "Tavrin ready. Hotkey:";

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

int64_t realtime_us() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void stop_child(pid_t pid) {
  if (pid > 0) tavrin::testing::stop_owned(pid, kStopLimit);
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// --- the desktop session --------------------------------------------------------------------

// The private X server and session bus the program starts in, stopped by their process ids.
struct Desktop {
  std::unique_ptr<tavrin::testing::XvfbServer> xvfb;
  std::unique_ptr<tavrin::testing::DbusSession> bus;
  std::unique_ptr<tavrin::testing::PulseServer> pulse;  // optional: the idle cost with a sound server
  Display* x = nullptr;

  bool start() {
    std::string error;
    xvfb = tavrin::testing::XvfbServer::start(&error);
    if (xvfb == nullptr) return false;
    bus = std::make_unique<tavrin::testing::DbusSession>();
    if (!bus->ready()) return false;
    pulse = std::make_unique<tavrin::testing::PulseServer>();
    x = XOpenDisplay(xvfb->display().c_str());
    // The program's windows come and go while they are looked at: such errors are expected.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    return x != nullptr;
  }

  void stop() {
    if (x != nullptr) XCloseDisplay(x);
    x = nullptr;
    pulse.reset();
    bus.reset();
    xvfb.reset();
  }
};

// --- the program's processes ----------------------------------------------------------------

struct ProcInfo {
  pid_t pid;
  pid_t ppid;
  std::string comm;
};

std::vector<ProcInfo> all_processes() {
  std::vector<ProcInfo> out;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return out;
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::string stat = read_text(fs::path("/proc") / e->d_name / "stat");
    auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) continue;
    ProcInfo p;
    p.pid = std::atoi(e->d_name);
    p.comm = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    rest >> state >> p.ppid;
    out.push_back(p);
  }
  ::closedir(dir);
  return out;
}

// `root` and every process below it.
std::vector<ProcInfo> process_tree(pid_t root) {
  auto procs = all_processes();
  std::vector<ProcInfo> tree;
  for (const auto& p : procs) {
    if (p.pid == root) tree.push_back(p);
  }
  for (size_t i = 0; i < tree.size(); ++i) {
    for (const auto& p : procs) {
      if (p.ppid == tree[i].pid) tree.push_back(p);
    }
  }
  return tree;
}

// Proportional set size and private (unshared) size in kB from smaps_rollup (0 when the
// process is gone). The proportional size depends on what else maps the same libraries (other
// WebKit programs on the machine lower it); the private size does not.
struct Sizes {
  long pss_kb = 0, private_kb = 0;
};

Sizes sizes_of(pid_t pid) {
  std::istringstream in(read_text(fs::path("/proc") / std::to_string(pid) / "smaps_rollup"));
  std::string line;
  Sizes s;
  while (std::getline(in, line)) {
    if (line.rfind("Pss:", 0) == 0) s.pss_kb = std::atol(line.c_str() + 4);
    if (line.rfind("Private_", 0) == 0) s.private_kb += std::atol(line.c_str() + line.find(':') + 1);
  }
  return s;
}

// The distinct physical pages resident in any process of `tree` (from /proc/<pid>/pagemap,
// which shows frame numbers to root only): the application's footprint as if it ran alone,
// whatever else on the machine maps the same libraries. 0 when the frames cannot be read.
// With TAVRIN_FOOTPRINT_DETAIL set, each page is also counted for the first process and mapping
// it was seen in (the program first, then its WebKit processes), and the biggest are printed on
// standard error.
double footprint_mb(const std::vector<ProcInfo>& tree) {
  std::unordered_set<uint64_t> frames;
  std::map<std::pair<std::string, std::string>, uint64_t> first_seen;  // (process, mapping) -> pages
  const bool detail = std::getenv("TAVRIN_FOOTPRINT_DETAIL") != nullptr;
  const long page = ::sysconf(_SC_PAGESIZE);
  for (const auto& p : tree) {
    const fs::path dir = fs::path("/proc") / std::to_string(p.pid);
    int pagemap = ::open((dir / "pagemap").c_str(), O_RDONLY | O_CLOEXEC);
    if (pagemap < 0) continue;
    std::istringstream maps(read_text(dir / "smaps"));
    std::string line, mapping;
    uint64_t start = 0, end = 0;
    std::vector<uint64_t> entries;
    while (std::getline(maps, line)) {
      if (std::sscanf(line.c_str(), "%" SCNx64 "-%" SCNx64, &start, &end) == 2 && line.find(':') > line.find(' ')) {
        // The mapping's name: its file's base name, its kind ("[heap]"), or anonymous.
        std::istringstream fields(line);
        std::string field, name;
        for (int i = 0; i < 5 && fields >> field; ++i) {
        }
        std::getline(fields >> std::ws, name);
        mapping = name.empty() ? "anonymous" : name[0] == '/' ? fs::path(name).filename().string() : name;
        continue;
      }
      if (line.rfind("Rss:", 0) != 0 || std::atol(line.c_str() + 4) == 0) continue;
      for (uint64_t at = start; at < end;) {
        const uint64_t pages = std::min<uint64_t>((end - at) / static_cast<uint64_t>(page), 4096);
        entries.resize(pages);
        const off_t offset = static_cast<off_t>(at / static_cast<uint64_t>(page) * sizeof(uint64_t));
        ssize_t got = ::pread(pagemap, entries.data(), pages * sizeof(uint64_t), offset);
        if (got <= 0) break;
        for (size_t i = 0; i < static_cast<size_t>(got) / sizeof(uint64_t); ++i) {
          const uint64_t frame = entries[i] & ((uint64_t{1} << 55) - 1);
          if ((entries[i] >> 63) != 0 && frame != 0 && frames.insert(frame).second && detail) {
            ++first_seen[{p.comm, mapping}];
          }
        }
        at += pages * static_cast<uint64_t>(page);
      }
    }
    ::close(pagemap);
  }
  const double mb_per_page = static_cast<double>(page) / (1024.0 * 1024.0);
  if (detail) {
    std::map<std::string, double> per_process;
    std::vector<std::pair<double, std::string>> biggest;
    for (const auto& [key, pages] : first_seen) {
      per_process[key.first] += static_cast<double>(pages) * mb_per_page;
      biggest.emplace_back(static_cast<double>(pages) * mb_per_page, key.first + " " + key.second);
    }
    std::sort(biggest.rbegin(), biggest.rend());
    std::fprintf(stderr, "footprint %.1f MB:", static_cast<double>(frames.size()) * mb_per_page);
    for (const auto& [process, mb] : per_process) std::fprintf(stderr, " %s %.1f", process.c_str(), mb);
    std::fprintf(stderr, "\n");
    for (size_t i = 0; i < biggest.size() && i < 16; ++i) {
      std::fprintf(stderr, "  %6.1f MB  %s\n", biggest[i].first, biggest[i].second.c_str());
    }
  }
  return static_cast<double>(frames.size()) * mb_per_page;
}

struct Memory {
  double footprint_mb = 0;
  double total_mb = 0, private_mb = 0, program_mb = 0, web_mb = 0, network_mb = 0, other_mb = 0;
  int web_processes = 0, processes = 0;
  int foreign_webkit = 0;  // WebKit processes of other programs, which share our libraries' pages
};

bool is_webkit(const std::string& comm) { return comm.rfind("WebKit", 0) == 0; }

Memory memory_of(pid_t root) {
  Memory m;
  auto tree = process_tree(root);
  for (const auto& p : all_processes()) {
    if (is_webkit(p.comm) && std::none_of(tree.begin(), tree.end(), [&](const ProcInfo& t) { return t.pid == p.pid; })) {
      ++m.foreign_webkit;
    }
  }
  m.footprint_mb = footprint_mb(tree);
  for (const auto& p : tree) {
    Sizes s = sizes_of(p.pid);
    double mb = static_cast<double>(s.pss_kb) / 1024.0;
    ++m.processes;
    m.total_mb += mb;
    m.private_mb += static_cast<double>(s.private_kb) / 1024.0;
    if (p.pid == root) {
      m.program_mb += mb;
    } else if (p.comm.rfind("WebKitWebProces", 0) == 0) {
      m.web_mb += mb;
      ++m.web_processes;
    } else if (p.comm.rfind("WebKitNetworkPr", 0) == 0) {
      m.network_mb += mb;
    } else {
      m.other_mb += mb;
    }
  }
  return m;
}

// --- what the program shows -----------------------------------------------------------------

// "2026-12-15T10:49:08.123456Z" at the start of a log line, as microseconds since the epoch.
std::optional<int64_t> line_time_us(const std::string& line) {
  std::tm t{};
  int micros = 0;
  if (std::sscanf(line.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%6dZ", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour,
                  &t.tm_min, &t.tm_sec, &micros) != 7) {
    return std::nullopt;
  }
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  return static_cast<int64_t>(timegm(&t)) * 1000000 + micros;
}

// The time stamp of the ready line in the day's log, once it is there.
std::optional<int64_t> ready_time_us(const fs::path& logs) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(logs, ec)) {
    if (entry.path().filename().string().rfind("tavrin.log", 0) != 0) continue;
    std::istringstream in(read_text(entry.path()));
    std::string line;
    while (std::getline(in, line)) {
      if (line.find(kReadyLine) != std::string::npos) return line_time_us(line);
    }
  }
  return std::nullopt;
}

std::optional<long> window_pid(Display* x, Window w) {
  Atom pid_atom = XInternAtom(x, "_NET_WM_PID", True);
  if (pid_atom == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<long> out;
  if (XGetWindowProperty(x, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
      data != nullptr && count == 1 && format == 32) {
    out = *reinterpret_cast<long*>(data);
  }
  if (data != nullptr) XFree(data);
  return out;
}

// Whether the program's main window is mapped and shows anything but one flat colour.
bool main_window_painted(Display* x, pid_t pid) {
  Window root = DefaultRootWindow(x), parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(x, root, &root, &parent, &children, &count)) return false;
  bool painted = false;
  for (unsigned int i = 0; i < count && !painted; ++i) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(x, children[i], &a) || a.map_state != IsViewable || a.width < 600) continue;
    if (window_pid(x, children[i]) != pid) continue;
    XImage* image = XGetImage(x, children[i], 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) continue;
    // Content: a share of the pixels away from the window's dominant colour (text, controls).
    std::map<unsigned long, long> histogram;
    for (int y = 0; y < a.height; y += 2) {
      for (int px = 0; px < a.width; px += 2) ++histogram[XGetPixel(image, px, y) & 0xffffff];
    }
    long total = 0, top = 0;
    for (const auto& [colour, n] : histogram) {
      total += n;
      top = std::max(top, n);
    }
    painted = total > 0 && static_cast<double>(total - top) / static_cast<double>(total) > 0.002;
    XDestroyImage(image);
  }
  if (children != nullptr) XFree(children);
  XSync(x, False);
  return painted;
}

// --- one start ------------------------------------------------------------------------------

// Process descriptors: they name one process, whatever has its id later (this glibc's pidfd
// functions have no C++ declarations).
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
void kill_pidfd(int fd) { ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0); }

// Stops the program and then whatever of its WebKit processes outlived it, held by process
// descriptors taken while they ran: once one has ended its id may be another process's. A
// program that ended by itself has been reaped through wait_owned, which killed its group first.
void stop_tree(pid_t pid, bool exited) {
  if (exited) return;
  std::vector<int> others;
  for (const auto& p : process_tree(pid)) {
    if (p.pid == pid) continue;
    const int fd = open_pidfd(p.pid);
    if (fd < 0) continue;
    // The process the tree listed, not one that got its id since.
    const std::string stat = read_text(fs::path("/proc") / std::to_string(p.pid) / "stat");
    if (stat.find("(" + p.comm + ")") != std::string::npos) {
      others.push_back(fd);
    } else {
      ::close(fd);
    }
  }
  stop_child(pid);
  for (int fd : others) {
    pollfd ended{fd, POLLIN, 0};
    if (::poll(&ended, 1, static_cast<int>(std::chrono::milliseconds(kStopLimit).count())) != 1) {
      kill_pidfd(fd);
    }
    ::close(fd);
  }
}

// A fresh folder for one run's data, settings, cache and runtime files.
std::optional<fs::path> fresh_root() {
  char pattern[] = "/tmp/tavrin-startup-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return std::nullopt;
  const fs::path root = pattern;
  for (const char* sub : {"run", "data", "config", "cache", "home"}) fs::create_directories(root / sub);
  fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
  return root;
}

// The environment of a program in the private session, with its folders under `root`.
tavrin::testing::EnvOverrides session_env(const Desktop& desktop, const fs::path& root) {
  tavrin::testing::EnvOverrides env = {
      {"DISPLAY", desktop.xvfb->display()},
      {"DBUS_SESSION_BUS_ADDRESS", desktop.bus->address()},
      {"WAYLAND_DISPLAY", ""},
      {"NO_AT_BRIDGE", "1"},
      {"GTK_A11Y", "none"},
      {"HOME", (root / "home").string()},
      {"XDG_RUNTIME_DIR", (root / "run").string()},
      {"XDG_DATA_HOME", (root / "data").string()},
      {"XDG_CONFIG_HOME", (root / "config").string()},
      {"XDG_CACHE_HOME", (root / "cache").string()},
  };
  if (desktop.pulse != nullptr && desktop.pulse->ready()) env["PULSE_SERVER"] = desktop.pulse->address();
  return env;
}

struct Run {
  bool ok = false;
  std::string error;
  double ready_ms = 0, paint_ms = 0, settle_ms = 0;
  Memory memory;
};

Run start_once(Desktop& desktop) {
  Run run;
  auto made = fresh_root();
  if (!made) {
    run.error = "no temporary folder";
    return run;
  }
  const fs::path root = *made;

  const tavrin::testing::EnvOverrides env = session_env(desktop, root);
  const fs::path logs = root / "data" / "Tavrin" / "logs";

  const int64_t exec_us = realtime_us();
  const auto exec = Clock::now();
  pid_t pid = tavrin::testing::spawn_program({program()}, env);
  if (pid < 0) {
    run.error = "the program could not be started";
    fs::remove_all(root);
    return run;
  }

  std::optional<int64_t> ready_us;
  std::optional<Clock::time_point> painted;
  bool exited = false;
  while (Clock::now() - exec < kReadyLimit && (!ready_us || !painted)) {
    if (!ready_us) ready_us = ready_time_us(logs);
    if (!painted && main_window_painted(desktop.x, pid)) painted = Clock::now();
    if (tavrin::testing::wait_owned(pid, std::chrono::milliseconds(0))) {
      exited = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  if (exited) {
    run.error = "the program ended during start-up";
  } else if (!ready_us) {
    run.error = "the log never said it was ready";
  } else if (!painted) {
    run.error = "the main window never showed its page";
  } else {
    run.ready_ms = static_cast<double>(*ready_us - exec_us) / 1000.0;
    run.paint_ms = ms_between(exec, *painted);
    // Idle: the tree's memory holds still (within 1 %) over one second, after at least 3 s.
    std::vector<double> samples;
    while (Clock::now() - exec < kSettleLimit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      run.memory = memory_of(pid);
      samples.push_back(run.memory.total_mb);
      size_t n = samples.size();
      bool steady = n >= 3 && std::abs(samples[n - 1] - samples[n - 3]) < samples[n - 1] * 0.01;
      if (steady && Clock::now() - *painted >= kSettleAtLeast) break;
    }
    run.settle_ms = ms_between(exec, Clock::now());
    run.ok = true;
  }

  stop_tree(pid, exited);
  fs::remove_all(root);
  return run;
}

Desktop& desktop() {
  static Desktop d;
  static bool started = [] {
    bool ok = d.start();
    std::atexit([] { d.stop(); });
    return ok;
  }();
  if (!started) d.x = nullptr;
  return d;
}

void startup_to_ready_and_idle(benchmark::State& state) {
  if (!fs::exists(program())) {
    state.SkipWithError("the program is not built");
    return;
  }
  Desktop& d = desktop();
  if (d.x == nullptr) {
    state.SkipWithError("Xvfb or dbus-daemon could not be started");
    return;
  }
  Run run;
  for (auto _ : state) {
    run = start_once(d);
    if (!run.ok) {
      state.SkipWithError(run.error.c_str());
      return;
    }
    state.SetIterationTime(run.ready_ms / 1000.0);
  }
  state.counters["ready_ms"] = run.ready_ms;
  state.counters["paint_ms"] = run.paint_ms;
  state.counters["idle_PSS_MB"] = run.memory.total_mb;
  state.counters["idle_footprint_MB"] = run.memory.footprint_mb;
  state.counters["idle_private_MB"] = run.memory.private_mb;
  state.counters["program_MB"] = run.memory.program_mb;
  state.counters["web_MB"] = run.memory.web_mb;
  state.counters["network_MB"] = run.memory.network_mb;
  state.counters["other_MB"] = run.memory.other_mb;
  state.counters["web_procs"] = run.memory.web_processes;
  state.counters["foreign_webkit_procs"] = run.memory.foreign_webkit;
  state.counters["settled_s"] = run.settle_ms / 1000.0;
}

// Each repetition is one start with a fresh data folder; the time reported is exec to ready.
BENCHMARK(startup_to_ready_and_idle)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// --- the idle cost --------------------------------------------------------------------------

// Context switches (voluntary and not: each one a wake-up or a preemption) and CPU time of every
// thread of `tree`, by thread id, from /proc/<pid>/task/<tid>/status and schedstat.
struct ThreadActivity {
  std::string name;  // process/thread
  uint64_t switches = 0;
  uint64_t cpu_ns = 0;
};
using Activity = std::map<pid_t, ThreadActivity>;

Activity activity_of(const std::vector<ProcInfo>& tree) {
  Activity out;
  for (const auto& p : tree) {
    const fs::path tasks = fs::path("/proc") / std::to_string(p.pid) / "task";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(tasks, ec)) {
      const pid_t tid = std::atoi(entry.path().filename().c_str());
      ThreadActivity a;
      a.name = p.comm + "/" + read_text(entry.path() / "comm");
      if (!a.name.empty() && a.name.back() == '\n') a.name.pop_back();
      std::istringstream status(read_text(entry.path() / "status"));
      std::string line;
      while (std::getline(status, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
          a.switches += std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
        }
      }
      a.cpu_ns = std::strtoull(read_text(entry.path() / "schedstat").c_str(), nullptr, 10);
      out[tid] = a;
    }
  }
  return out;
}

struct IdleCost {
  bool ok = false;
  std::string error;
  double wakeups_per_s = 0, cpu_ms_per_s = 0;
  std::vector<std::pair<std::string, ThreadActivity>> busiest;  // by thread, most wake-ups first
};

double load_average() {
  double one = 0;
  std::sscanf(read_text("/proc/loadavg").c_str(), "%lf", &one);
  return one;
}

std::chrono::seconds idle_seconds() {
  const char* text = std::getenv("TAVRIN_IDLE_SECONDS");
  const long n = text != nullptr ? std::atol(text) : 0;
  return std::chrono::seconds(n > 0 ? n : 60);
}

constexpr auto kIdleSettle = std::chrono::seconds(5);

// Starts `argv` in the session with a fresh data folder, lets it settle (for the program: ready
// and painted; for the anchor: its window mapped), then counts over idle_seconds().
IdleCost idle_once(Desktop& desktop, const std::string& binary, bool is_program) {
  IdleCost cost;
  auto made = fresh_root();
  if (!made) {
    cost.error = "no temporary folder";
    return cost;
  }
  const fs::path root = *made;
  const fs::path logs = root / "data" / "Tavrin" / "logs";
  const auto exec = Clock::now();
  pid_t pid = tavrin::testing::spawn_program({binary}, session_env(desktop, root));
  if (pid < 0) {
    cost.error = "could not be started";
    fs::remove_all(root);
    return cost;
  }
  bool up = false, exited = false;
  while (Clock::now() - exec < kReadyLimit && !up) {
    if (is_program) {
      up = ready_time_us(logs).has_value() && main_window_painted(desktop.x, pid);
    } else {
      up = main_window_painted(desktop.x, pid);
    }
    if (tavrin::testing::wait_owned(pid, std::chrono::milliseconds(0))) {
      exited = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (exited || !up) {
    cost.error = exited ? "ended during start-up" : "never showed its window";
  } else {
    std::this_thread::sleep_for(kIdleSettle);
    const auto tree = process_tree(pid);
    const Activity before = activity_of(tree);
    const auto started = Clock::now();
    std::this_thread::sleep_for(idle_seconds());
    const Activity after = activity_of(process_tree(pid));
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    uint64_t switches = 0, cpu_ns = 0;
    for (const auto& [tid, a] : after) {
      ThreadActivity delta = a;
      if (auto it = before.find(tid); it != before.end()) {
        delta.switches -= std::min(delta.switches, it->second.switches);
        delta.cpu_ns -= std::min(delta.cpu_ns, it->second.cpu_ns);
      }
      switches += delta.switches;
      cpu_ns += delta.cpu_ns;
      if (delta.switches > 0 || delta.cpu_ns > 0) cost.busiest.emplace_back(std::to_string(tid), delta);
    }
    std::sort(cost.busiest.begin(), cost.busiest.end(),
              [](const auto& a, const auto& b) { return a.second.switches > b.second.switches; });
    cost.wakeups_per_s = static_cast<double>(switches) / seconds;
    cost.cpu_ms_per_s = static_cast<double>(cpu_ns) / 1e6 / seconds;
    cost.ok = true;
  }
  stop_tree(pid, exited);
  fs::remove_all(root);
  return cost;
}

void print_busiest(const char* who, const IdleCost& cost, double seconds) {
  std::fprintf(stderr, "%s: %.2f wake-ups/s, %.3f ms CPU/s; busiest threads:\n", who, cost.wakeups_per_s,
               cost.cpu_ms_per_s);
  for (size_t i = 0; i < cost.busiest.size() && i < 8; ++i) {
    const auto& [tid, a] = cost.busiest[i];
    std::fprintf(stderr, "  %-40s %8.2f/s %8.3f ms/s\n", (a.name + " " + tid).c_str(),
                 static_cast<double>(a.switches) / seconds, static_cast<double>(a.cpu_ns) / 1e6 / seconds);
  }
}

// Pairs of (anchor, program), each idle for TAVRIN_IDLE_SECONDS (default 60) with the default
// shortcut and the main window as the first start leaves it; counts, not times, so a busy
// machine changes them little. TAVRIN_IDLE_PAIRS sets the number of pairs (default 1).
void idle_cost_against_plain_gtk_window(benchmark::State& state) {
  if (!fs::exists(program()) || !fs::exists(TAVRIN_IDLE_ANCHOR)) {
    state.SkipWithError("the program or the anchor is not built");
    return;
  }
  Desktop& d = desktop();
  if (d.x == nullptr) {
    state.SkipWithError("Xvfb or dbus-daemon could not be started");
    return;
  }
  const char* pairs_text = std::getenv("TAVRIN_IDLE_PAIRS");
  const int pairs = std::max(1, pairs_text != nullptr ? std::atoi(pairs_text) : 1);
  const double seconds = static_cast<double>(idle_seconds().count());
  double wake = 0, cpu = 0, anchor_wake = 0, anchor_cpu = 0, load = 0;
  for (auto _ : state) {
    for (int i = 0; i < pairs; ++i) {
      IdleCost anchor = idle_once(d, TAVRIN_IDLE_ANCHOR, false);
      IdleCost ours = idle_once(d, program(), true);
      if (!anchor.ok || !ours.ok) {
        state.SkipWithError((anchor.ok ? "the program " + ours.error : "the anchor " + anchor.error).c_str());
        return;
      }
      print_busiest("anchor", anchor, seconds);
      print_busiest("tavrin", ours, seconds);
      wake += ours.wakeups_per_s / pairs;
      cpu += ours.cpu_ms_per_s / pairs;
      anchor_wake += anchor.wakeups_per_s / pairs;
      anchor_cpu += anchor.cpu_ms_per_s / pairs;
      load += load_average() / pairs;
    }
  }
  state.counters["wakeups_per_s"] = wake;
  state.counters["cpu_ms_per_s"] = cpu;
  state.counters["anchor_wakeups_per_s"] = anchor_wake;
  state.counters["anchor_cpu_ms_per_s"] = anchor_cpu;
  state.counters["wakeups_vs_anchor"] = anchor_wake > 0 ? wake / anchor_wake : 0;
  state.counters["cpu_vs_anchor"] = anchor_cpu > 0 ? cpu / anchor_cpu : 0;
  state.counters["load_avg_1min"] = load;
}

BENCHMARK(idle_cost_against_plain_gtk_window)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
