// Start-up of the real program under a private Xvfb and session bus: exec to "Tavrin ready",
// exec to the main window's first painted content, and the idle memory (PSS) of the program and
// its WebKit processes, with a fresh data folder and no speech model each time.

#include <benchmark/benchmark.h>

#include "audio/audio_servers.h"
#include "support/x_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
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

// Waits for `pid` up to `limit`; true when it ended.
bool wait_for_exit(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || r < 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void stop_child(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  if (!wait_for_exit(pid, kStopLimit)) {
    ::kill(pid, SIGKILL);
    wait_for_exit(pid, kStopLimit);
  }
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
  Display* x = nullptr;

  bool start() {
    std::string error;
    xvfb = tavrin::testing::XvfbServer::start(&error);
    if (xvfb == nullptr) return false;
    bus = std::make_unique<tavrin::testing::DbusSession>();
    if (!bus->ready()) return false;
    x = XOpenDisplay(xvfb->display().c_str());
    // The program's windows come and go while they are looked at: such errors are expected.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    return x != nullptr;
  }

  void stop() {
    if (x != nullptr) XCloseDisplay(x);
    x = nullptr;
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
double footprint_mb(const std::vector<ProcInfo>& tree) {
  std::unordered_set<uint64_t> frames;
  const long page = ::sysconf(_SC_PAGESIZE);
  for (const auto& p : tree) {
    const fs::path dir = fs::path("/proc") / std::to_string(p.pid);
    int pagemap = ::open((dir / "pagemap").c_str(), O_RDONLY | O_CLOEXEC);
    if (pagemap < 0) continue;
    std::istringstream maps(read_text(dir / "smaps"));
    std::string line;
    uint64_t start = 0, end = 0;
    std::vector<uint64_t> entries;
    while (std::getline(maps, line)) {
      if (std::sscanf(line.c_str(), "%" SCNx64 "-%" SCNx64, &start, &end) == 2 && line.find(':') > line.find(' ')) {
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
          if ((entries[i] >> 63) != 0 && frame != 0) frames.insert(frame);
        }
        at += pages * static_cast<uint64_t>(page);
      }
    }
    ::close(pagemap);
  }
  return static_cast<double>(frames.size()) * static_cast<double>(page) / (1024.0 * 1024.0);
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

struct Run {
  bool ok = false;
  std::string error;
  double ready_ms = 0, paint_ms = 0, settle_ms = 0;
  Memory memory;
};

Run start_once(Desktop& desktop) {
  Run run;
  char pattern[] = "/tmp/tavrin-startup-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    run.error = "no temporary folder";
    return run;
  }
  const fs::path root = pattern;
  for (const char* sub : {"run", "data", "config", "cache", "home"}) fs::create_directories(root / sub);
  fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);

  const tavrin::testing::EnvOverrides env = {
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
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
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

  auto tree = process_tree(pid);
  if (!exited) stop_child(pid);
  // The WebKit processes end with their parent; any left over are stopped by their pid.
  for (const auto& p : tree) {
    if (p.pid == pid) continue;
    const auto deadline = Clock::now() + kStopLimit;
    while (fs::exists(fs::path("/proc") / std::to_string(p.pid)) && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string stat = read_text(fs::path("/proc") / std::to_string(p.pid) / "stat");
    if (stat.find("(" + p.comm + ")") != std::string::npos) ::kill(p.pid, SIGKILL);
  }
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

}  // namespace
