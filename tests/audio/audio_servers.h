#pragma once
// Private sound and session-bus servers for the audio tests: each test starts its own in its own
// temporary folder and stops it by process id; whatever is started here ends with the process.

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_basics.h"

namespace tavrin::testing {

using EnvOverrides = std::map<std::string, std::string>;

// Starts a program (searched in PATH) with its output discarded, as spawn_owned does
// (support/child_process.h); returns its process id or -1.
pid_t spawn_program(const std::vector<std::string>& argv, const EnvOverrides& env = {});
// The same with its standard output and error written to files (an empty path discards it).
pid_t spawn_program(const std::vector<std::string>& argv, const EnvOverrides& env, const std::filesystem::path& out,
                    const std::filesystem::path& err);
// Waits for a started program; its exit status (-1 when it did not exit normally), and what it
// used when `usage` is given.
int wait_program(pid_t pid, rusage* usage = nullptr);
// Runs a program to its end; its exit status.
int run_program(const std::vector<std::string>& argv, const EnvOverrides& env = {});
// Stops a started program by its id (SIGKILL after 10 s) and reaps it.
void stop_program(pid_t pid);

// A PulseAudio server with a null sink "tone" and a source "mic" (description "Test Mic")
// that records the sink's monitor; "mic" is the default source. A stream of silence keeps the
// sink rendering in short blocks, so that a capture receives audio in real time.
class PulseServer {
 public:
  PulseServer();
  ~PulseServer();
  bool ready() const { return ready_; }
  const std::string& address() const { return address_; }
  const std::filesystem::path& dir() const { return dir_.path(); }
  // Loads one more module (pactl load-module); true on success.
  bool load_module(const std::vector<std::string>& args);
  // Plays a sound file into the null sink with a short latency, so that the monitor delivers it
  // in small fragments; the player's process id.
  pid_t play(const std::filesystem::path& file);

 private:
  TempDir dir_;
  std::string address_;
  pid_t pid_ = -1;
  pid_t keep_alive_pid_ = -1;
  bool ready_ = false;
};

// A private D-Bus session bus.
class DbusSession {
 public:
  DbusSession();
  ~DbusSession();
  bool ready() const { return ready_; }
  const std::string& address() const { return address_; }
  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::string address_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

// A stand-in media player on a bus: it owns "org.mpris.MediaPlayer2.<name>", answers
// PlaybackStatus and logs every Pause and Play call to a file, one line each.
class StandInPlayer {
 public:
  // `status`: "Playing", "Paused" or "Stopped"; `hang`: never answers property reads.
  StandInPlayer(const DbusSession& bus, const std::string& name, const std::string& status, bool hang = false);
  ~StandInPlayer();
  bool ready() const { return ready_; }
  // The calls received so far, e.g. {"Pause", "Play"}.
  std::vector<std::string> calls() const;

 private:
  std::filesystem::path log_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace tavrin::testing
