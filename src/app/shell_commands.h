#pragma once
// The shell's own commands: state, quitting, the logs folder and saving text through the save dialog.

#include <filesystem>
#include <functional>

#include "app/commands.h"

namespace tavrin {

// Ends the application with exit code 0: the log flushed, then the main loop asked to end;
// the process exit releases the single-instance lock. `quit_app` and the tray's "Quitter".
void quit_application(AppHandle& app);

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
