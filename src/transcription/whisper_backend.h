#pragma once
// One loaded speech model and its loader (GPU first, CPU as fallback), and the start-up preload.

#include <functional>
#include <memory>
#include <string>

#include "app/error.h"
#include "app/state.h"

struct whisper_context;
struct whisper_context_params;

namespace tavrin {

// One loaded whisper.cpp context, shared by reference counting; the context is freed with the
// last reference. Every transcription creates its own decoding state on it.
class WhisperBackend {
 public:
  explicit WhisperBackend(whisper_context* context) : context_(context) {}
  ~WhisperBackend();
  WhisperBackend(const WhisperBackend&) = delete;
  WhisperBackend& operator=(const WhisperBackend&) = delete;

  whisper_context* context() const { return context_; }

 private:
  whisper_context* context_;
};

// Creates a context from a model file; null on failure. The loader calls it once with the GPU
// enabled and, when that fails, once more without.
using WhisperContextFactory = std::function<whisper_context*(const std::string& path, const whisper_context_params&)>;

// The library's own loader.
whisper_context* create_whisper_context(const std::string& path, const whisper_context_params& params);

// The context parameters of the first (use_gpu) or the fallback attempt.
whisper_context_params whisper_context_params_for(bool use_gpu);

Result<std::shared_ptr<WhisperBackend>> load_whisper_backend(const std::string& path);
Result<std::shared_ptr<WhisperBackend>> load_whisper_backend(const std::string& path,
                                                             const WhisperContextFactory& factory);

}  // namespace tavrin
