// The speech engine's commands: model options and downloads.
#include "transcription/transcription_commands.h"

#include "transcription/model_catalog.h"
#include "transcription/model_download.h"

namespace tavrin {

void register_transcription_commands(Dispatcher& dispatcher, DownloadSettings downloads) {
  // The recommendation is made before the runtime lock is taken: the first look at the GPUs in
  // a process sets up the GPU backend, which can take a good part of a second.
  dispatcher.add("get_whisper_model_options", [](CommandContext& ctx) -> CommandOutcome {
    auto recommendation = recommend_model_profile(ctx.app().platform().gpu_devices.get());
    WhisperModelOptions options;
    {
      auto rt = ctx.runtime().lock();
      options = build_model_options(rt->settings.whisper_model_profile, rt->model_dirs, std::move(recommendation));
    }
    return to_json(options);
  });

  dispatcher.add("download_whisper_model", [downloads = std::move(downloads)](CommandContext& ctx) -> CommandOutcome {
    const auto profile = ctx.arg<std::string>("profile");
    DownloadOutcome outcome = download_whisper_model(ctx.app(), ctx.runtime(), profile, downloads);
    if (!outcome.ok()) return CommandOutcome::fail(outcome.error);
    return to_json(*outcome.options);
  });
}

}  // namespace tavrin
