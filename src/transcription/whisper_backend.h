#pragma once
// One loaded speech model and its loader (GPU first, CPU as fallback), and the start-up preload.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"

struct whisper_context;
struct whisper_context_params;
struct whisper_state;

namespace tavrin {

class DecodingState;

// One loaded whisper.cpp context, shared by reference counting; the context is freed with the
// last reference. Every transcription decodes on a state of its own. Creating a state allocates
// and touches its caches and buffers (tens of megabytes), so the backend keeps the memory of one
// finished state and hands it to the next transcription that asks for a reusable one.
class WhisperBackend {
 public:
  explicit WhisperBackend(whisper_context* context) : context_(context) {}
  ~WhisperBackend();  // frees the kept state, then the context
  WhisperBackend(const WhisperBackend&) = delete;
  WhisperBackend& operator=(const WhisperBackend&) = delete;

  whisper_context* context() const { return context_; }

  // How many finished states are kept for reuse (0 or 1).
  size_t kept_states() const;

 private:
  friend class DecodingState;
  whisper_state* take_kept_state();
  void keep_state(whisper_state* state);  // frees it when one is kept already

  whisper_context* context_;
  mutable std::mutex mutex_;
  std::vector<whisper_state*> kept_;
};

// The decoding state of one transcription, used by it alone; it keeps its backend alive.
// A reusable state is taken from the backend's kept one when there is one (else created), and
// goes back to the backend when the run succeeded and says so with finished(); any other state,
// or one whose run failed, is freed with the object. Only runs that leave nothing behind in the
// state (the fast mode clears the previous text context) may ask for a reusable one.
class DecodingState {
 public:
  DecodingState(std::shared_ptr<WhisperBackend> backend, bool reusable);
  ~DecodingState() { release(); }
  DecodingState(const DecodingState&) = delete;
  DecodingState& operator=(const DecodingState&) = delete;

  whisper_state* get() const { return state_; }  // null when creation failed
  whisper_context* context() const { return backend_->context(); }
  bool reused() const { return reused_; }

  // The run succeeded: a reusable state may go back to the backend.
  void finished() { succeeded_ = true; }
  // Frees the state (or hands it back) and lets go of the backend.
  void release();

 private:
  std::shared_ptr<WhisperBackend> backend_;
  whisper_state* state_ = nullptr;
  bool reusable_;
  bool reused_ = false;
  bool succeeded_ = false;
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
