#pragma once
// The command dispatcher: the pages call a command by name with a JSON object of named
// arguments; each call becomes its own task and is answered exactly once.

#include <fmt/format.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "base/json.h"
#include "runtime/state.h"

namespace tavrin {

inline constexpr std::array<std::string_view, 31> kCommandNames = {
    "get_app_state",        "set_overlay_size",         "hide_overlay_for_minutes",
    "quit_app",             "open_logs_dir",            "save_text_file",
    "get_app_data_dir",     "get_settings",             "update_settings",
    "get_transforms",       "update_transforms",        "get_snippets",
    "upsert_snippet",       "delete_snippet",           "get_dictionary_entries",
    "upsert_dictionary_entry", "delete_dictionary_entry", "get_recent_transcripts",
    "delete_recent_transcript", "clear_transcript_history", "get_usage_stats",
    "list_microphones",     "test_microphone",          "get_whisper_model_options",
    "download_whisper_model", "get_onboarding_state",   "complete_onboarding",
    "start_recording",      "stop_recording_and_transcribe", "toggle_recording",
    "transcribe_audio_file",
};

// Answers a page's pending call: resolve with a JSON text, or reject with a JSON text.
using Responder = std::function<void(bool resolved, std::string json_text)>;

struct Call {
  std::string command;
  Json payload = Json::object();
  std::string window = "main";
  Responder responder;
};

// What a command body gives back: a value (null for none) or an error text.
class CommandOutcome {
 public:
  CommandOutcome() : value_(nullptr) {}
  CommandOutcome(Json value) : value_(std::move(value)) {}
  static CommandOutcome fail(std::string text) {
    CommandOutcome o;
    o.error_ = std::move(text);
    return o;
  }
  CommandOutcome(const AppError& error) { error_ = error.display(); }
  CommandOutcome(const Status& status) : value_(nullptr) {
    if (!status.ok()) error_ = status.error().display();
  }

  bool ok() const { return !error_.has_value(); }
  const Json& value() const { return value_; }
  const std::string& error() const { return *error_; }

 private:
  Json value_;
  std::optional<std::string> error_;
};

// The framework's own rejection of an argument that cannot be supplied.
class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a payload argument of a command into a type with a reader of its own.
template <class T>
struct ArgReader {
  static T read(const Json& j) {
    T out{};
    read_json_value(j, out);
    return out;
  }
};

class CommandContext {
 public:
  CommandContext(AppHandle& app, RuntimeHandle runtime, const Call& call)
      : app_(app), runtime_(std::move(runtime)), call_(call) {}

  AppHandle& app() { return app_; }
  const Call& call() const { return call_; }

  // The shared state; throws ArgumentError when it is not managed yet.
  SharedRuntime& runtime();
  RuntimeHandle runtime_handle();
  // The shared state, none while it is not managed yet.
  const RuntimeHandle& runtime_if_managed() const { return runtime_; }

  // A payload argument by its exact key; throws ArgumentError naming the key and the command.
  template <class T>
  T arg(std::string_view key) {
    const Json* value = member(key);
    if (value == nullptr) throw invalid(key, fmt::format("missing required key {}", key));
    try {
      return ArgReader<T>::read(*value);
    } catch (const JsonReadError& e) {
      throw invalid(key, e.what());
    }
  }

 private:
  const Json* member(std::string_view key) const;
  ArgumentError invalid(std::string_view key, std::string_view message) const;

  AppHandle& app_;
  RuntimeHandle runtime_;
  const Call& call_;
};

using CommandFn = std::function<CommandOutcome(CommandContext&)>;

class Dispatcher {
 public:
  explicit Dispatcher(AppHandle& app) : app_(app) {}

  // The shared state handed over by start-up; commands that need it are refused until then.
  void manage(RuntimeHandle runtime);

  // Installs the body of one of the system's commands. Names outside the table are refused.
  void add(std::string_view name, CommandFn body);

  // Starts a task for a known command and returns true; false (nothing started) otherwise.
  // Never answers the page itself and never waits.
  bool invoke_handler(Call call);

  // The whole road of a call: unknown names are rejected with the not-found text.
  void dispatch(Call call);

  // The shared state handed over by start-up; none before.
  RuntimeHandle managed_runtime();

  // Runs a known command to its end on the calling thread (a task of its own already: the
  // shortcut watcher's and the tray's). False for an unknown name.
  bool run_now(Call call);

  static bool is_command_name(std::string_view name);

 private:
  void run(Call& call, const CommandFn* body);

  AppHandle& app_;
  std::mutex mutex_;
  RuntimeHandle runtime_;
  std::map<std::string, CommandFn, std::less<>> bodies_;
};

}  // namespace tavrin
