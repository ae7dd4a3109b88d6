#pragma once
// The shell's own commands: state, quitting, the logs folder and saving text through the save dialog.

#include <chrono>
#include <filesystem>
#include <functional>

#include "runtime/commands.h"

namespace tavrin {

// How long the end of the application waits for a dictation that is being transcribed or
// pasted, and how often it looks at the status meanwhile.
inline constexpr std::chrono::milliseconds kQuitDictationWait{5000};
inline constexpr std::chrono::milliseconds kQuitStatusPoll{50};

enum class AppEnding : uint8_t { Exit, Restart };

// Ends the application with exit code 0, or restarts it. A dictation being transcribed or
// pasted is waited for first, at most kQuitDictationWait on the application's timers, so that
// its text is pasted and its rows written (or kept for the next start by the exit); a recording
// not stopped yet is not waited for. Then the log is flushed and the framework asked to end the
// main loop; the process exit releases the single-instance lock. Blocking: never on the main
// thread. Without a runtime (before start-up handed it over) nothing is waited for.
void end_application(AppHandle& app, const RuntimeHandle& runtime, AppEnding ending);

// `quit_app` and the tray's "Quitter" (which goes through `quit_app`): end_application with
// exit code 0.
void quit_application(AppHandle& app, const RuntimeHandle& runtime);

// The shell's own commands.
void register_state_commands(Dispatcher& dispatcher);

// quit_app, open_logs_dir and save_text_file; `logs_dir` gives the daily logs' folder.
void register_shell_commands(Dispatcher& dispatcher, std::function<std::filesystem::path()> logs_dir);

// The name the save dialog suggests: the last component of `default_filename`, or
// "transcription.txt" when that is empty or blank.
std::string suggested_save_name(const std::string& default_filename);

// Creates or empties the file and writes `text` exactly; the error is the system's bare text.
Status write_text_file(const std::filesystem::path& path, std::string_view text);

}  // namespace tavrin
