// Loading a speech model (GPU first, CPU as fallback) and running whisper.cpp on it.
#include "transcription/whisper_backend.h"

#include <whisper.h>

#include "base/logging.h"
#include "transcription/model_catalog.h"

namespace tavrin {

namespace {
constexpr const char* kTarget = "tavrin_lib::transcription::local";
constexpr const char* kContextFailed = "Failed to create a new whisper context.";
constexpr const char* kPreferredBackend = "vulkan";
}  // namespace

WhisperBackend::~WhisperBackend() {
  for (whisper_state* state : kept_) whisper_free_state(state);
  if (context_ != nullptr) whisper_free(context_);
}

size_t WhisperBackend::kept_states() const {
  std::lock_guard lock(mutex_);
  return kept_.size();
}

whisper_state* WhisperBackend::take_kept_state() {
  std::lock_guard lock(mutex_);
  if (kept_.empty()) return nullptr;
  whisper_state* state = kept_.back();
  kept_.pop_back();
  return state;
}

void WhisperBackend::keep_state(whisper_state* state) {
  {
    std::lock_guard lock(mutex_);
    if (kept_.empty()) {
      kept_.push_back(state);
      return;
    }
  }
  whisper_free_state(state);
}

DecodingState::DecodingState(std::shared_ptr<WhisperBackend> backend, bool reusable)
    : backend_(std::move(backend)), reusable_(reusable) {
  if (reusable_) state_ = backend_->take_kept_state();
  reused_ = state_ != nullptr;
  if (state_ == nullptr) state_ = whisper_init_state(backend_->context());
}

void DecodingState::release() {
  if (state_ != nullptr) {
    if (reusable_ && succeeded_) {
      backend_->keep_state(state_);
    } else {
      whisper_free_state(state_);
    }
  }
  state_ = nullptr;
  backend_.reset();
}

whisper_context* create_whisper_context(const std::string& path, const whisper_context_params& params) {
  try {
    return whisper_init_from_file_with_params_no_state(path.c_str(), params);
  } catch (...) {
    // Some malformed files make the library throw instead of returning null.
    return nullptr;
  }
}

whisper_context_params whisper_context_params_for(bool use_gpu) {
  whisper_context_params p = whisper_context_default_params();
  p.use_gpu = use_gpu;
  p.flash_attn = false;
  p.gpu_device = 0;
  p.dtw_token_timestamps = false;
  p.dtw_aheads_preset = WHISPER_AHEADS_NONE;
  p.dtw_n_top = -1;
  p.dtw_aheads.n_heads = 0;
  p.dtw_aheads.heads = nullptr;
  p.dtw_mem_size = 134217728;
  return p;
}

Result<std::shared_ptr<WhisperBackend>> load_whisper_backend(const std::string& path) {
  return load_whisper_backend(path, create_whisper_context);
}

Result<std::shared_ptr<WhisperBackend>> load_whisper_backend(const std::string& path,
                                                             const WhisperContextFactory& factory) {
  if (path.empty()) return AppError::model_not_found("(vide — configurez model_path dans les paramètres)");
  if (!path_has_metadata(path)) return AppError::model_not_found(path);

  log_info(kTarget, "Loading Whisper model from {} (preferred_backend: {})", path, kPreferredBackend);
  const char* backend_word = kPreferredBackend;
  whisper_context* context = factory(path, whisper_context_params_for(true));
  if (context == nullptr) {
    log_warn(kTarget, "Whisper {} backend failed, falling back to CPU: {}", kPreferredBackend, kContextFailed);
    context = factory(path, whisper_context_params_for(false));
    if (context == nullptr) return AppError::whisper_context(kContextFailed);
    backend_word = "cpu";
  }
  auto backend = std::make_shared<WhisperBackend>(context);
  log_info(kTarget, "Whisper model loaded successfully (backend: {})", backend_word);
  return backend;
}

}  // namespace tavrin
