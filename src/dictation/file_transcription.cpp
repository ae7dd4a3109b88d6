// The audio file transcription command.
#include "dictation/file_transcription.h"

#include <filesystem>

#include "audio/decode.h"
#include "audio/wav.h"
#include "base/logging.h"
#include "dictation/recording.h"
#include "dictation/speech_backend_cache.h"
#include "dictation/transcription_job.h"
#include "dictation/usage_rows.h"
#include "postprocess/postprocess.h"
#include "storage/library_copy.h"
#include "storage/pending_rows.h"
#include "storage/usage_store.h"
#include "transcription/local.h"

namespace tavrin {

namespace fs = std::filesystem;

Json to_json(const FileTranscription& result) {
  Json j = Json::object();
  j["text"] = result.text;
  j["wordCount"] = result.word_count;
  j["durationMs"] = result.duration_ms;
  return j;
}

std::optional<std::string> check_audio_path(const std::string& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return std::string(kAudioFileNotFoundText);
  if (!fs::is_regular_file(status)) return std::string(kAudioPathNotFileText);
  const uintmax_t size = fs::file_size(path, ec);
  if (ec) return std::string(kAudioFileNotFoundText);
  if (size > kImportSizeLimitBytes) return std::string(kAudioFileTooLargeText);
  if (!fs::exists(path, ec) || ec) return std::string(kAudioFileNotFoundText);
  return std::nullopt;
}

Result<std::string> transcribe_file_blocking(const FileTranscriptionInput& input) {
  auto samples = decode_audio_file(input.path);
  if (!samples.ok()) return samples.take_error();
  auto wav = encode_wav_16k(samples.value());
  if (!wav.ok()) return wav.take_error();
  std::vector<float>().swap(samples.value());
  return recognize_and_postprocess(input.backend, std::move(wav.value()), TranscriptionQuality::HighBeam,
                                   input.language, input.vocabulary_profile, input.transforms,
                                   input.dictionary_entries, input.snippets);
}

namespace {

// The error path: the error row written, then the report under the lock (a quit waiting for
// this import ends only once the row exists), then the 5 s clear; the text is the answer.
AppError fail_import(AppHandle& app, const RuntimeHandle& runtime, const std::string& text) {
  if (!may_deliver(runtime)) return AppError::other(text);
  record_error_row(app, runtime->database(), text);
  {
    auto rt = runtime->lock();
    end_delivery(rt);
    rt->state.status = AppStatus::Error;
    rt->state.error_message = text;
    emit_state_changed(app, rt->state);
    emit_dictation_event(app, "transcription-error", text);
    update_status_views(app, rt);
  }
  schedule_error_reset(app, runtime);
  return AppError::other(text);
}

}  // namespace

Result<FileTranscription> transcribe_audio_file(AppHandle& app, const RuntimeHandle& runtime,
                                                const std::string& audio_path, const FileChain& chain) {
  if (auto refused = check_audio_path(audio_path)) return AppError::other(*refused);
  const uint64_t started_at = app.clock().now_ms();

  auto input = std::make_shared<FileTranscriptionInput>();
  input->path = audio_path;
  std::shared_ptr<Database> db;
  {
    auto rt = runtime->lock();
    if (rt->state.status == AppStatus::Recording || rt->state.status == AppStatus::Transcribing) {
      return AppError::other(kImportBusyText);
    }
    if (rt->quit_stage != QuitStage::Running) return AppError::other(kImportQuittingText);
    db = rt->db;
    rt->state.status = AppStatus::Transcribing;
    rt->state.error_message.reset();
    emit_state_changed(app, rt->state);
    emit_dictation_event(app, "transcription-started");
    update_status_views(app, rt);
    input->language = rt->settings.language;
    input->vocabulary_profile = rt->settings.vocabulary_profile;
    input->transforms = rt->transforms;
  }

  // The dictionary and snippets, read with the runtime lock released.
  std::optional<std::string> library_problem;
  if (db) {
    auto conn = db->lock();
    Library library = read_library(*conn);
    input->dictionary_entries = std::move(library.entries);
    input->snippets = std::move(library.snippets);
    library_problem = std::move(library.problem);
  }

  auto backend = get_whisper_backend(app.tasks(), *runtime);
  if (!backend.ok()) return fail_import(app, runtime, backend.error().display());
  input->backend = std::move(backend.value());

  std::optional<Result<std::string>> outcome;
  std::string failure_text;
  try {
    auto work = app.tasks().spawn_blocking([input, &chain] { return chain(*input); });
    outcome.emplace(work.get());
  } catch (...) {
    failure_text = describe_failed_task(std::current_exception());
  }
  const uint64_t ended_at = app.clock().now_ms();
  const uint64_t duration_ms = ended_at > started_at ? ended_at - started_at : 0;
  if (!outcome) return fail_import(app, runtime, failure_text);
  if (!outcome->ok()) return fail_import(app, runtime, outcome->error().display());

  FileTranscription result;
  result.text = std::move(outcome->value());
  result.word_count = count_words(result.text);
  result.duration_ms = duration_ms;
  if (!may_deliver(runtime)) return AppError::other(kImportQuittingText);
  RecordResult recorded = record_finished_transcription(app, runtime, result.text, result.word_count, result.duration_ms);
  const std::optional<std::string> notice = delivered_with_notice("Texte transcrit", recorded, library_problem);
  bool notice_shown = false;
  {
    auto rt = runtime->lock();
    // Only the import's own status changes; a status someone else set stays.
    if (rt->state.status == AppStatus::Transcribing) {
      rt->state.status = notice ? AppStatus::Error : AppStatus::Idle;
      rt->state.error_message = notice;
      notice_shown = notice.has_value();
    }
    rt->state.last_transcript = result.text;
    emit_state_changed(app, rt->state);
    update_status_views(app, rt);
    end_delivery(rt);
    if (Status sent = recorded.stats ? emit_stats_updated(app, *recorded.stats) : Status(); !sent) {
      log_warn(kDictationLogTarget, "Failed to emit stats-updated: {}", sent.error().display());
    }
  }
  emit_dictation_event(app, "transcription-done", result.text);
  if (notice_shown) schedule_error_reset(app, runtime);
  return result;
}

}  // namespace tavrin
