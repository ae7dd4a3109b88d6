#pragma once
// The background transcription job of a dictation: the pipeline from captured samples to the
// final text on the blocking pool, then the paste, the usage and history rows, the return to
// idle and the events; or, on failure, the error report and its clear 5 s later.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "dictation/usage_rows.h"
#include "records/records.h"
#include "runtime/state.h"
#include "transcription/local.h"
#include "transcription/whisper_backend.h"

namespace tavrin {

// Recognition of a 16 kHz WAV in the given mode with the built-in corrections merged into the
// user's dictionary, then the transforms, the snippets and the dictionary. Blocking. Shared by
// dictations and imported files.
Result<std::string> recognize_and_postprocess(std::shared_ptr<WhisperBackend> backend, std::vector<uint8_t> wav,
                                              TranscriptionQuality quality, const std::string& language,
                                              const std::string& vocabulary_profile, const Transforms& transforms,
                                              const std::vector<DictionaryEntry>& dictionary_entries,
                                              const std::vector<Snippet>& snippets);

// What the stop hands to the job; the job reads no setting after it started.
struct TranscriptionJob {
  std::shared_ptr<WhisperBackend> backend;
  std::vector<float> samples;
  uint32_t sample_rate = 0;
  std::string language;
  std::string vocabulary_profile;
  Transforms transforms;
  std::vector<DictionaryEntry> dictionary_entries;
  std::vector<Snippet> snippets;
  uint64_t recording_started_at = 0;
  uint64_t generation = 0;
  uint64_t clipboard_restore_ms = 0;
  InsertionMode insertion_mode = InsertionMode::Direct;
  // Why the dictionary or snippets could be neither read nor taken from an earlier copy.
  std::optional<std::string> library_problem;
};

// Resampling to 16 kHz, the WAV, the correction list, recognition in the fast mode, then the
// transforms, the snippets and the dictionary. Blocking: for the blocking pool. The job's
// samples are consumed.
Result<std::string> run_dictation_pipeline(TranscriptionJob& job);

// The pipeline a job runs; tests put their own.
using DictationPipeline = std::function<Result<std::string>(TranscriptionJob&)>;

// Runs the job to its end on the calling task.
void run_transcription_job(AppHandle& app, const RuntimeHandle& runtime, TranscriptionJob job,
                           const DictationPipeline& pipeline = run_dictation_pipeline);

// Maximal runs of characters that are not Unicode white space.
uint64_t count_words(std::string_view text);

// Writes the usage and history rows of a finished transcription with the runtime lock released
// (rows that cannot be written are kept and retried) and reads the statistics afterwards.
RecordResult record_finished_transcription(AppHandle& app, const RuntimeHandle& runtime, std::string_view text,
                                           uint64_t words, uint64_t duration_ms);

// What the error banner says after a transcription whose text was delivered (`delivered`:
// "Texte collé", ...) but whose rows are not saved yet (`recorded`; said plainly when the
// recovery file could not keep them either, with what kept it from them: a full disk, a write
// not permitted, an unreadable file that could not be set aside), or whose dictionary could not
// be read; none when neither happened.
std::optional<std::string> delivered_with_notice(std::string_view delivered, const RecordResult& recorded,
                                                 const std::optional<std::string>& library_problem);
// The first words of that notice for a dictation in `mode`.
std::string_view delivered_text(InsertionMode mode);

}  // namespace tavrin
