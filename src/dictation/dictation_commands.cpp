// The dictation commands of the dispatcher.
#include "dictation/dictation_commands.h"

#include "dictation/file_transcription.h"
#include "dictation/recording.h"

namespace tavrin {

namespace {

CommandOutcome answer(const DictationOutcome& outcome) {
  if (outcome) return CommandOutcome::fail(*outcome);
  return CommandOutcome();
}

}  // namespace

void register_dictation_commands(Dispatcher& dispatcher) {
  dispatcher.add("start_recording", [](CommandContext& ctx) -> CommandOutcome {
    return answer(start_recording(ctx.app(), ctx.runtime_handle()));
  });
  dispatcher.add("stop_recording_and_transcribe", [](CommandContext& ctx) -> CommandOutcome {
    return answer(stop_recording_and_transcribe(ctx.app(), ctx.runtime_handle()));
  });
  dispatcher.add("toggle_recording", [](CommandContext& ctx) -> CommandOutcome {
    return answer(toggle_recording(ctx.app(), ctx.runtime_handle()));
  });
  dispatcher.add("transcribe_audio_file", [](CommandContext& ctx) -> CommandOutcome {
    const auto path = ctx.arg<std::string>("audioPath");
    auto result = transcribe_audio_file(ctx.app(), ctx.runtime_handle(), path);
    if (!result.ok()) return CommandOutcome::fail(result.error().display());
    return to_json(result.value());
  });
}

}  // namespace tavrin
