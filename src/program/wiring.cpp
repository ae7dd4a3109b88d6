// Every subsystem's commands installed in the one dispatcher.
#include "program/wiring.h"

#include "app/overlay.h"
#include "app/shell_commands.h"
#include "dictation/dictation_commands.h"
#include "storage/database.h"
#include "usecases/audio_commands.h"
#include "usecases/onboarding.h"
#include "usecases/settings_commands.h"
#include "usecases/storage_commands.h"
#include "usecases/transcription_commands.h"

namespace tavrin {

void register_all_commands(Dispatcher& dispatcher, DownloadSettings downloads) {
  register_state_commands(dispatcher);
  register_overlay_commands(dispatcher);
  register_shell_commands(dispatcher, [] { return app_data_dir() / "logs"; });
  register_audio_commands(dispatcher);
  register_storage_commands(dispatcher);
  register_settings_commands(dispatcher);
  register_transcription_commands(dispatcher, std::move(downloads));
  register_dictation_commands(dispatcher);
  register_onboarding_commands(dispatcher);
}

}  // namespace tavrin
