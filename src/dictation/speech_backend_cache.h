#pragma once
// The one cached speech backend of the active model profile, and the start-up preload.

#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "runtime/state.h"
#include "transcription/whisper_backend.h"

namespace tavrin {

using BackendLoader = std::function<Result<std::shared_ptr<WhisperBackend>>(const std::string& path)>;

// Returns the cached backend when it was loaded for the active profile, or loads that profile's model on the blocking pool with the
// runtime lock released and caches it. The caller must not hold the lock.
Result<std::shared_ptr<WhisperBackend>> get_whisper_backend(TaskRuntime& tasks, SharedRuntime& runtime);
Result<std::shared_ptr<WhisperBackend>> get_whisper_backend(TaskRuntime& tasks, SharedRuntime& runtime,
                                                            const BackendLoader& loader);

// Loads the active profile's model once in the background, logging the outcome.
void preload_whisper_backend(AppHandle& app, RuntimeHandle runtime);
void preload_whisper_backend(AppHandle& app, RuntimeHandle runtime, BackendLoader loader);

}  // namespace tavrin
