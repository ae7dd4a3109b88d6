#pragma once
// Every subsystem's commands installed in the one dispatcher.

#include "runtime/commands.h"
#include "transcription/model_download.h"

namespace tavrin {

// Installs every command body of the system into the dispatcher.
// Model downloads fetch from `downloads`.
void register_all_commands(Dispatcher& dispatcher, DownloadSettings downloads = DownloadSettings::builtin());

}  // namespace tavrin
