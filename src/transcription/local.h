#pragma once
// The speech recognition run: an in-memory WAV becomes clean text with whisper.cpp on a shared
// backend, in the fast (dictation) or the high-quality (imported file) mode.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "records/records.h"
#include "transcription/whisper_backend.h"

namespace tavrin {

enum class TranscriptionQuality : uint8_t { Fast, HighBeam };
const char* to_text(TranscriptionQuality quality);  // "fast", "high_beam"

// Logical processors minus one, at least 1 (an unavailable count is taken as 2).
int whisper_thread_count();
int whisper_thread_count_for(unsigned logical_processors);

// The compute threads of one run. A run's threads meet at a barrier after every step, so each
// step lasts as long as its slowest thread: with more threads than free cores, the late ones wait
// for a time slice and a two-second run can take a minute. So a run takes the default count, or
// the cores left free by the threads runnable elsewhere when it starts (at least 2, or the default
// when that is 1).
int recognition_thread_count_for(int default_count, unsigned usable_cores, unsigned runnable_elsewhere);
// The same on this machine: the cores this process may use, and the runnable threads of the
// whole system right now apart from this process's own (the compute threads of a run that has
// just ended are still runnable for a moment as they go to sleep, and are no other work).
int recognition_thread_count();
// How many threads of this process are running or runnable right now, the caller among them.
unsigned own_runnable_threads();

// How a language setting is used. The setting is lower-cased and a region suffix ("fr-FR",
// "fr_FR") dropped; "auto", an empty setting and a code whisper.cpp does not know lead to
// detection.
struct LanguageChoice {
  std::string code;        // the code handed to whisper.cpp when not detecting
  bool detect = false;     // detect the language from the audio
  bool build_prompt = false;
  bool unsupported = false;  // a non-empty code that had to be replaced by detection
};
LanguageChoice choose_language(std::string_view setting);

// The prompt is handed to the decoder only for French with a prompt that is not blank.
bool prompt_applies(std::string_view effective_language, const std::optional<std::string>& prompt);


// Removes the annotation tags, the emoji and doubled spaces, and trims.
std::string clean_transcript(std::string_view text);

// What one recognition run is asked for.
struct RecognitionParams {
  TranscriptionQuality quality = TranscriptionQuality::Fast;
  std::string language = "fr";            // the transcription language setting
  std::string vocabulary_profile = "all";  // shapes the initial prompt
  std::vector<DictionaryEntry> dictionary;  // its phrases join the initial prompt
  bool verbatim_prompt = false;
  int threads = 0;  // compute threads; 0 chooses them (`recognition_thread_count`)
};

// The parameters of a mode, every other member at its default.
RecognitionParams recognition_default_params(TranscriptionQuality quality);

Result<std::string> transcribe_local(std::shared_ptr<WhisperBackend> backend, std::vector<uint8_t> wav,
                                     const RecognitionParams& params);

// Makes a freshly loaded backend ready for its first dictation: one short fast run on silence,
// on the thread that runs dictations, builds the compute team there, touches the buffers and
// leaves a decoding state kept on the backend. Nothing is logged; a failure leaves it as it was.
void warm_up_recognition(const std::shared_ptr<WhisperBackend>& backend);

// The reason of an invalid UTF-8 text, or nullopt for valid text.
std::optional<std::string> utf8_error_reason(std::string_view text);

}  // namespace tavrin
