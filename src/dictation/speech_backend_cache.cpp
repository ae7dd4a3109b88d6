// The cached speech backend of the active profile and the start-up preload.
#include "dictation/speech_backend_cache.h"

#include <exception>
#include <future>

#include "base/logging.h"
#include "base/utf8.h"
#include "transcription/local.h"
#include "transcription/model_catalog.h"

namespace tavrin {

Result<std::shared_ptr<WhisperBackend>> get_whisper_backend(TaskRuntime& tasks, SharedRuntime& runtime) {
  return get_whisper_backend(tasks, runtime, [](const std::string& path) { return load_whisper_backend(path); });
}

Result<std::shared_ptr<WhisperBackend>> get_whisper_backend(TaskRuntime& tasks, SharedRuntime& runtime,
                                                            const BackendLoader& loader) {
  for (;;) {
    WhisperModelProfile profile;
    std::string path_text;
    {
      auto rt = runtime.lock();
      profile = rt->settings.whisper_model_profile;
      // A backend cached for another profile (loaded while a change of profile was being saved)
      // is dropped, never handed out.
      if (rt->speech_backend && rt->speech_backend_profile == profile) return rt->speech_backend;
      rt->speech_backend.reset();
      rt->speech_backend_profile.reset();
      path_text = path_to_text(resolve_model_path(rt->model_dirs, profile));
    }

    std::future<Result<std::shared_ptr<WhisperBackend>>> job;
    try {
      job = tasks.spawn_blocking([&loader, path_text] { return loader(path_text); });
    } catch (...) {
      return AppError::task_join(describe_failed_task(std::current_exception()));
    }
    std::optional<Result<std::shared_ptr<WhisperBackend>>> loaded;
    try {
      loaded.emplace(job.get());
    } catch (...) {
      return AppError::task_join(describe_failed_task(std::current_exception()));
    }
    if (!loaded->ok()) return loaded->take_error();

    std::shared_ptr<WhisperBackend> fresh = std::move(loaded->value());
    {
      auto rt = runtime.lock();
      if (rt->settings.whisper_model_profile == profile) {
        // Another load of the same profile won; ours is freed.
        if (rt->speech_backend && rt->speech_backend_profile == profile) return rt->speech_backend;
        rt->speech_backend = fresh;
        rt->speech_backend_profile = profile;
        return fresh;
      }
      log_info("tavrin_lib::state", "Whisper profile changed while backend was loading; retrying");
    }
    fresh.reset();
  }
}

void preload_whisper_backend(AppHandle& app, RuntimeHandle runtime) {
  preload_whisper_backend(app, std::move(runtime),
                          [](const std::string& path) { return load_whisper_backend(path); });
}

void preload_whisper_backend(AppHandle& app, RuntimeHandle runtime, BackendLoader loader) {
  TaskRuntime& tasks = app.tasks();
  tasks.spawn([&tasks, runtime = std::move(runtime), loader = std::move(loader)] {
    constexpr const char* kTarget = "tavrin_lib::commands";
    log_info(kTarget, "Preloading Whisper backend");
    auto result = get_whisper_backend(tasks, *runtime, loader);
    if (result.ok()) {
      // The first dictation then finds the compute team and a decoding state ready.
      warm_up_recognition(result.value());
      log_info(kTarget, "Whisper backend preloaded");
    } else {
      log_warn(kTarget, "Whisper backend preload failed: {}", result.error().display());
    }
  });
}

}  // namespace tavrin
