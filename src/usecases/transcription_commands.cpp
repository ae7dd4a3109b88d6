// The speech engine's commands: model options and downloads.
#include "usecases/transcription_commands.h"

#include <memory>

#include "base/logging.h"
#include "transcription/model_catalog.h"
#include "transcription/model_download.h"

namespace tavrin {

DownloadContext download_context(AppHandle& app, SharedRuntime& runtime) {
  DownloadContext context;
  {
    auto rt = runtime.lock();
    context.active_profile = rt->settings.whisper_model_profile;
    context.model_dirs = rt->model_dirs;
  }
  context.gpus = app.platform().gpu_devices.get();
  // A page that misses one step of the progress gets the next; the first failure of a download is
  // logged, not each of the many that follow it.
  context.progress = [&app, warned = std::make_shared<bool>(false)](const ModelDownloadProgress& progress) {
    Status sent = app.framework().emit_all(kDownloadProgressEvent, to_json_text(progress));
    if (!sent.ok() && !*warned) {
      *warned = true;
      log_warn("tavrin_lib::transcription", "Failed to emit {}: {}", kDownloadProgressEvent, sent.error().display());
    }
  };
  TaskRuntime& tasks = app.tasks();
  context.spawn_blocking = [&tasks](std::function<void()> work) { return tasks.spawn_blocking(std::move(work)); };
  return context;
}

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
    DownloadOutcome outcome = download_whisper_model(download_context(ctx.app(), ctx.runtime()), profile, downloads);
    if (!outcome.ok()) return CommandOutcome::fail(outcome.error);
    return to_json(*outcome.options);
  });
}

}  // namespace tavrin
