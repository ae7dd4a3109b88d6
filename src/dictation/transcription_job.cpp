// The dictation's transcription job and its pipeline.
#include "dictation/transcription_job.h"

#include <exception>
#include <future>

#include <fmt/format.h>

#include "audio/resample.h"
#include "audio/wav.h"
#include "base/logging.h"
#include "base/unicode_text.h"
#include "dictation/insertion.h"
#include "dictation/media_pause.h"
#include "dictation/recording.h"
#include "dictation/usage_rows.h"
#include "postprocess/postprocess.h"
#include "storage/database.h"
#include "storage/pending_rows.h"
#include "storage/usage_store.h"
#include "transcription/local.h"

namespace tavrin {

namespace {

bool dictation_under_way(AppStatus status) {
  return status == AppStatus::Recording || status == AppStatus::Transcribing;
}

// Insertion's waits on the runtime's time source.
class RuntimeWaits final : public InsertionWaits {
 public:
  RuntimeWaits(Clock& clock, Timers& timers) : clock_(clock), timers_(timers) {}
  uint64_t monotonic_ms() override { return clock_.monotonic_ms(); }
  void sleep(std::chrono::milliseconds duration) override { sleep_for(timers_, duration); }

 private:
  Clock& clock_;
  Timers& timers_;
};

Status insert_with_platform(AppHandle& app, std::string_view text, InsertionMode mode, uint64_t restore_ms) {
  auto clipboard = app.platform().clipboard;
  auto keys = app.platform().key_injector;
  if (!clipboard || !keys) return platform::to_clipboard_error(platform::ClipboardFailure::NotSupported);
  RuntimeWaits waits(app.clock(), app.timers());
  return insert_text(text, mode, restore_ms, InsertionDevices{*clipboard, *keys, waits});
}

void log_insertion_failure(InsertionMode mode, const AppError& error) {
  if (mode == InsertionMode::ClipboardOnly) {
    log_error(kDictationLogTarget, "Clipboard set failed: {}", error.display());
  } else {
    log_error(kDictationLogTarget, "Insert failed: {}", error.display());
  }
}

// The error path: the error row written, then the report under the lock (so that a quit
// waiting for this dictation ends only once the row exists), media resumed, and idle again 5 s
// later if the status is still error then.
void report_job_failure(AppHandle& app, const RuntimeHandle& runtime, const std::string& text) {
  log_error(kDictationLogTarget, "Transcription failed: {}", text);
  if (!may_deliver(runtime)) return;
  record_error_row(app, runtime->database(), text);
  MediaPause pause;
  {
    auto rt = runtime->lock();
    rt->state.status = AppStatus::Error;
    rt->state.error_message = text;
    pause = take_media_pause(rt);  // with the status: a start after this hold owns the mark
    emit_state_changed(app, rt->state);
    emit_dictation_event(app, "transcription-error", text);
    update_status_views(app, rt);
    end_delivery(rt);
  }
  resume_media_if_paused(app.media_control(), std::move(pause), "transcription error");
  schedule_error_reset(app, runtime);
}

}  // namespace

uint64_t count_words(std::string_view text) {
  uint64_t words = 0;
  bool in_word = false;
  size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char byte = static_cast<unsigned char>(text[pos]);
    bool space;
    if (byte < 0x80) {
      space = byte == ' ' || (byte >= 0x09 && byte <= 0x0d);
      ++pos;
    } else {
      space = text::is_white_space(text::next_code_point(text, pos));
    }
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

Result<std::string> recognize_and_postprocess(std::shared_ptr<WhisperBackend> backend, std::vector<uint8_t> wav,
                                              TranscriptionQuality quality, const std::string& language,
                                              const std::string& vocabulary_profile, const Transforms& transforms,
                                              const std::vector<DictionaryEntry>& dictionary_entries,
                                              const std::vector<Snippet>& snippets) {
  const std::vector<DictionaryEntry> corrections = merge_builtin_corrections(vocabulary_profile, dictionary_entries);
  RecognitionParams params = recognition_default_params(quality);
  params.language = language;
  params.vocabulary_profile = vocabulary_profile;
  params.dictionary = corrections;
  params.verbatim_prompt = !transforms.remove_filler;
  auto raw = transcribe_local(std::move(backend), std::move(wav), params);
  if (!raw.ok()) return raw.take_error();
  return postprocess_transcript(raw.value(), transforms, snippets, corrections);
}

Result<std::string> run_dictation_pipeline(TranscriptionJob& job) {
  std::vector<float> resampled = resample_to_16k(job.samples, job.sample_rate);
  std::vector<float>().swap(job.samples);
  auto wav = encode_wav_16k(resampled);
  if (!wav.ok()) return wav.take_error();
  std::vector<float>().swap(resampled);
  return recognize_and_postprocess(job.backend, std::move(wav.value()), TranscriptionQuality::Fast, job.language,
                                   job.vocabulary_profile, job.transforms, job.dictionary_entries, job.snippets);
}

RecordResult record_finished_transcription(AppHandle& app, const RuntimeHandle& runtime, std::string_view text,
                                           uint64_t words, uint64_t duration_ms) {
  std::shared_ptr<Database> db = runtime->database();
  if (!db) return RecordResult{AppError::database("The database is not open"), std::nullopt};
  return record_usage_row(app, db,
                          make_transcription_row(text, static_cast<int64_t>(words), static_cast<int64_t>(duration_ms),
                                                 app.clock()),
                          true);
}

std::string_view delivered_text(InsertionMode mode) {
  return mode == InsertionMode::ClipboardOnly ? "Texte copié dans le presse-papiers" : "Texte collé";
}

std::optional<std::string> delivered_with_notice(std::string_view delivered, const RecordResult& recorded,
                                                 const std::optional<std::string>& library_problem) {
  const Status& saved = recorded.saved;
  if (saved && !library_problem) return std::nullopt;
  std::string notice(delivered);
  if (!saved && !recorded.kept) {
    // What kept the recovery file from the text; any other failure is told by its own text alone.
    std::string_view until;
    switch (recorded.kept_fault) {
      case RecoveryFault::NoSpace:
        until = ", jusqu'à ce que de l'espace disque soit libéré";
        break;
      case RecoveryFault::NoPermission:
        until = ", tant que l'écriture du fichier de secours n'est pas permise";
        break;
      case RecoveryFault::NotSetAside:
        until = ", car le fichier de secours, illisible, n'a pas pu être mis de côté";
        break;
      case RecoveryFault::Other:
        break;
    }
    notice += fmt::format(
        " mais ni enregistré dans l'historique ({}) ni gardé dans le fichier de secours ({}) : le texte n'est qu'en "
        "mémoire, perdu si Tavrin est quitté{} ; nouvel essai automatique",
        saved.error().display(), recorded.kept.error().display(), until);
  } else if (!saved) {
    notice += fmt::format(" mais pas encore enregistré dans l'historique ({}) ; nouvel essai automatique",
                          saved.error().display());
  }
  if (library_problem) {
    notice += fmt::format("{}dictionnaire et snippets non appliqués, illisibles ({})", saved ? " : " : " ; ",
                          *library_problem);
  }
  return notice;
}

namespace {

// What the pipeline gave: the text, or the words of its failure.
struct PipelineOutcome {
  std::optional<std::string> text;
  std::string failure;
};

// The job's pipeline on the blocking pool, waited for. A task that ends abnormally is described
// like an error.
PipelineOutcome run_on_blocking_pool(AppHandle& app, TranscriptionJob job, const DictationPipeline& pipeline) {
  std::optional<Result<std::string>> outcome;
  std::string failure_text;
  try {
    auto shared_job = std::make_shared<TranscriptionJob>(std::move(job));
    auto work = app.tasks().spawn_blocking([shared_job, &pipeline] { return pipeline(*shared_job); });
    outcome.emplace(work.get());
  } catch (...) {
    failure_text = describe_failed_task(std::current_exception());
  }
  if (outcome && !outcome->ok()) failure_text = outcome->error().display();
  if (!outcome || !outcome->ok()) return {std::nullopt, failure_text};
  return {std::move(outcome->value()), {}};
}

// Marks this generation completed. False for a second completion of the same one, whose only
// work left is to resume media still paused for it.
bool first_completion(AppHandle& app, const RuntimeHandle& runtime, uint64_t generation) {
  bool duplicate = false;
  MediaPause duplicate_pause;
  {
    auto rt = runtime->lock();
    duplicate = rt->last_completed_generation == generation;
    if (duplicate) {
      // The first completion already resumed this dictation's media; a mark held while another
      // dictation is under way is that dictation's.
      if (!dictation_under_way(rt->state.status)) duplicate_pause = take_media_pause(rt);
    } else {
      rt->last_completed_generation = generation;
    }
  }
  if (!duplicate) return true;
  log_warn(kDictationLogTarget, "Ignoring duplicate transcription completion for recording generation {}", generation);
  resume_media_if_paused(app.media_control(), std::move(duplicate_pause), "duplicate transcription completion");
  return false;
}

// The success path once the text was delivered and recorded: the status (idle, or the error
// banner's notice), the last transcript, the statistics and the events, media resumed.
void report_job_done(AppHandle& app, const RuntimeHandle& runtime, const std::string& text,
                     const std::optional<std::string>& notice, const RecordResult& recorded) {
  MediaPause pause;
  bool notice_shown = false;
  {
    auto rt = runtime->lock();
    // Only this dictation's own status changes; a status someone else set stays.
    const bool ours = rt->state.status == AppStatus::Transcribing;
    if (ours) {
      // A text delivered but not yet saved (or not corrected) shows in the error banner.
      rt->state.status = notice ? AppStatus::Error : AppStatus::Idle;
      rt->state.error_message = notice;
      notice_shown = notice.has_value();
      pause = take_media_pause(rt);  // with the status: a start after this hold owns the mark
    }
    rt->state.last_transcript = text;
    emit_state_changed(app, rt->state);
    update_status_views(app, rt);
    if (Status sent = recorded.stats ? emit_stats_updated(app, *recorded.stats) : Status(); !sent) {
      log_warn(kDictationLogTarget, "Failed to emit stats-updated: {}", sent.error().display());
    }
    end_delivery(rt);
  }
  emit_dictation_event(app, "transcription-done", text);
  resume_media_if_paused(app.media_control(), std::move(pause), "transcription completion");
  if (notice_shown) schedule_error_reset(app, runtime);
}

}  // namespace

void run_transcription_job(AppHandle& app, const RuntimeHandle& runtime, TranscriptionJob job,
                           const DictationPipeline& pipeline) {
  const uint64_t generation = job.generation;
  const uint64_t started_at = job.recording_started_at;
  const InsertionMode mode = job.insertion_mode;
  const uint64_t restore_ms = job.clipboard_restore_ms;
  const std::optional<std::string> library_problem = job.library_problem;

  PipelineOutcome outcome = run_on_blocking_pool(app, std::move(job), pipeline);
  const uint64_t now = app.clock().now_ms();
  const uint64_t duration_ms = now > started_at ? now - started_at : 0;
  if (!outcome.text) {
    report_job_failure(app, runtime, outcome.failure);
    return;
  }

  const std::string text = std::move(*outcome.text);
  const uint64_t words = count_words(text);
  log_info(kDictationLogTarget, "Transcription done: words={}", words);
  if (!first_completion(app, runtime, generation)) return;
  if (!may_deliver(runtime)) return;

  if (Status inserted = insert_with_platform(app, text, mode, restore_ms); !inserted.ok()) {
    log_insertion_failure(mode, inserted.error());
  }
  RecordResult recorded = record_finished_transcription(app, runtime, text, words, duration_ms);
  report_job_done(app, runtime, text, delivered_with_notice(delivered_text(mode), recorded, library_problem),
                  recorded);
}

}  // namespace tavrin
