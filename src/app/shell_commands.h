#pragma once
// The shell's own commands: state, quitting, the logs folder and saving text through the save dialog.

#include <chrono>
#include <filesystem>
#include <functional>

#include "runtime/commands.h"

namespace tavrin {

// How often the end of the application looks at the dictation under way while it waits, and
// how long it waits for one that is pasting its text or writing its rows when the dictations
// are closed (its own limits end that sooner: the clipboard's restore, the database's busy
// timeout).
inline constexpr std::chrono::milliseconds kQuitStatusPoll{50};
inline constexpr std::chrono::milliseconds kQuitDeliveryWait{15000};

// The message box at exit, after a transcription abandoned at quit.
inline constexpr std::string_view kAbandonedTranscriptionText =
    "Une transcription en cours a été abandonnée : Tavrin a été quitté avant que son texte ne soit collé et "
    "enregistré.";

enum class AppEnding : uint8_t { Exit, Restart };

// Ends the application with exit code 0, or restarts it. A dictation or file being transcribed
// or pasted is waited for first, however long its recognition takes, so that its text is
// pasted and its rows written; no dictation starts meanwhile, and a recording not stopped yet
// is not waited for. A second quit while the first waits ends at once without that dictation
// (close_dictations tells of it); the first then returns without ending anything. Then the
// dictations are closed, the log is flushed and the framework asked to end the main loop; the
// process exit releases the single-instance lock. Blocking: never on the main thread. Without
// a runtime (before start-up handed it over) nothing is waited for.
void end_application(AppHandle& app, const RuntimeHandle& runtime, AppEnding ending);

// Closes the dictations, before the rows are kept at exit: none starts, pastes or writes any
// more. One that is pasting its text or writing its rows is waited for, at most
// kQuitDeliveryWait; one still being transcribed (or not done by then) is abandoned, which an
// ERROR line tells at once and the runtime keeps for the message box at exit. True when a
// transcription was abandoned, now or by an earlier close. Blocking; not on the main thread.
bool close_dictations(AppHandle& app, const RuntimeHandle& runtime);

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
