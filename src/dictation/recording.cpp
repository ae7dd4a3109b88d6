// The dictation status machine: start, stop and its checks, toggle and the two timers.
#include "dictation/recording.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "audio/capture.h"
#include "base/logging.h"
#include "dictation/media_pause.h"
#include "dictation/speech_backend_cache.h"
#include "dictation/transcription_job.h"
#include "dictation/usage_rows.h"
#include "storage/library_copy.h"

namespace tavrin {

namespace {

bool dictation_under_way(AppStatus status) {
  return status == AppStatus::Recording || status == AppStatus::Transcribing;
}

// Timers take whole milliseconds; a stored length is used unclamped, so saturate far out.
std::chrono::milliseconds seconds_to_delay(uint64_t seconds) {
  constexpr uint64_t kMaxSeconds = uint64_t{1} << 32;  // about 136 years
  return std::chrono::milliseconds(static_cast<int64_t>(std::min(seconds, kMaxSeconds)) * 1000);
}

void set_error(SharedRuntime::Guard& rt, const std::string& text) {
  rt->state.status = AppStatus::Error;
  rt->state.error_message = text;
}

// A start that failed: the error status, its views, then (lock released) the 5 s clear.
DictationOutcome fail_start(AppHandle& app, const RuntimeHandle& runtime, SharedRuntime::Guard& rt,
                            std::string text) {
  set_error(rt, text);
  emit_state_changed(app, rt->state);
  update_status_views(app, rt);
  rt.unlock();
  schedule_error_reset(app, runtime);
  return text;
}

// The end of a rejected recording: media resumed with the lock released, then the clear.
void finish_rejection(AppHandle& app, const RuntimeHandle& runtime, SharedRuntime::Guard& rt,
                      const char* reason) {
  MediaPause pause = take_media_pause(rt);
  rt.unlock();
  resume_media_if_paused(app.media_control(), std::move(pause), reason);
  schedule_error_reset(app, runtime);
}

void reject_without_samples(AppHandle& app, const RuntimeHandle& runtime, SharedRuntime::Guard& rt,
                            const char* code, const char* reason) {
  set_error(rt, code);
  emit_state_changed(app, rt->state);
  emit_dictation_event(app, "recording-stopped");
  emit_dictation_event(app, "transcription-error", code);
  update_status_views(app, rt);
  std::shared_ptr<Database> db = rt->db;
  finish_rejection(app, runtime, rt, reason);
  record_error_row(app, db, code);
}

}  // namespace

void emit_dictation_event(AppHandle& app, std::string_view event) {
  try {
    if (auto s = app.emit(event, Json(nullptr)); !s.ok()) {
      log_warn(kDictationLogTarget, "Failed to emit {}: {}", event, s.error().display());
    }
  } catch (const std::exception& e) {
    log_warn(kDictationLogTarget, "Failed to emit {}: {}", event, e.what());
  }
}

void emit_dictation_event(AppHandle& app, std::string_view event, std::string_view text) {
  try {
    if (auto s = app.emit(event, Json(std::string(text))); !s.ok()) {
      log_warn(kDictationLogTarget, "Failed to emit {}: {}", event, s.error().display());
    }
  } catch (const std::exception& e) {
    log_warn(kDictationLogTarget, "Failed to emit {}: {}", event, e.what());
  }
}

void record_error_row(AppHandle& app, const std::shared_ptr<Database>& db, std::string_view message) {
  if (db) (void)record_usage_row(app, db, make_error_row(message, app.clock()), false);
}

void update_status_views(AppHandle& app, SharedRuntime::Guard& runtime) {
  if (app.update_tray_tooltip) app.update_tray_tooltip(runtime);
  if (app.refresh_overlay) app.refresh_overlay(runtime);
}

bool may_deliver(const RuntimeHandle& runtime) {
  auto rt = runtime->lock();
  return begin_delivery(rt);
}

// --- start and toggle ----------------------------------------------------------------------

DictationOutcome start_recording(AppHandle& app, const RuntimeHandle& runtime) {
  auto rt = runtime->lock();
  if (dictation_under_way(rt->state.status)) return std::nullopt;
  if (rt->quit_stage != QuitStage::Running) {
    log_info(kDictationLogTarget, "Not starting a recording: Tavrin is quitting");
    return std::nullopt;
  }

  auto device = cached_capture_device(rt->capture_device, rt->settings.microphone_id, app.audio_host());
  if (!device.ok()) {
    return fail_start(app, runtime, rt, fmt::format("Micro indisponible : {}", device.error().display()));
  }
  if (rt->settings.mute_system_audio_during_recording) pause_media_if_playing(rt, app.media_control());

  auto recorder = start_cached_capture(rt->capture_device, device.value());
  if (!recorder.ok()) {
    resume_media_after_failed_start(rt, app.media_control());
    return fail_start(app, runtime, rt,
                      fmt::format("Erreur d\u00e9marrage enregistrement : {}", recorder.error().display()));
  }

  rt->recorder.reset();  // a recorder still held stops before the new one is stored
  rt->recorder = std::move(recorder.value());
  rt->recording_started_at = app.clock().now_ms();
  rt->state.status = AppStatus::Recording;
  rt->state.error_message.reset();
  emit_state_changed(app, rt->state);
  emit_dictation_event(app, "recording-started");
  update_status_views(app, rt);

  const uint64_t seconds = rt->settings.max_recording_secs;
  const uint64_t generation = ++rt->recording_generation;
  auto_stop_after_max_duration(app, runtime, seconds, generation);
  return std::nullopt;
}

DictationOutcome toggle_recording(AppHandle& app, const RuntimeHandle& runtime) {
  AppStatus status;
  {
    auto rt = runtime->lock();
    status = rt->state.status;
  }
  switch (status) {
    case AppStatus::Recording: return stop_recording_and_transcribe(app, runtime);
    case AppStatus::Transcribing: return std::nullopt;
    default: return start_recording(app, runtime);
  }
}

// --- stop ----------------------------------------------------------------------------------

RecordingMeasures measure_recording(std::span<const float> samples, uint64_t callback_samples,
                                    std::optional<uint64_t> started_at_ms, uint64_t now_ms) {
  RecordingMeasures m;
  const uint64_t started = started_at_ms.value_or(0);
  m.duration_ms = now_ms > started ? now_ms - started : 0;
  m.callback_samples = callback_samples;
  m.drained_samples = samples.size();
  if (samples.empty()) return m;
  double sum = 0.0;
  float peak = 0.0f;
  for (float x : samples) {
    const double wide = x;
    sum += wide * wide;
    const float magnitude = std::fabs(x);
    if (magnitude > peak) peak = magnitude;  // false for NaN
  }
  m.rms = static_cast<float>(std::sqrt(sum / static_cast<double>(samples.size())));
  m.peak = peak;
  return m;
}

RecordingCheck check_recording(const RecordingMeasures& m, uint32_t sample_rate) {
  if (m.drained_samples == 0) return RecordingCheck::NoSamples;
  if (m.peak < 0.02f && m.rms < 0.003f) return RecordingCheck::Silence;
  if (m.drained_samples < sample_rate / 10) return RecordingCheck::TooShort;
  return RecordingCheck::Accepted;
}

DictationOutcome stop_recording_and_transcribe(AppHandle& app, const RuntimeHandle& runtime,
                                               std::optional<uint64_t> generation) {
  return stop_recording_and_transcribe(app, runtime, generation, run_dictation_pipeline);
}

namespace {

// A recorder that never learnt its rate: nothing to transcribe.
DictationOutcome reject_unusable_recorder(AppHandle& app, const RuntimeHandle& runtime, SharedRuntime::Guard& rt) {
  set_error(rt, kNoRecorderText);
  emit_state_changed(app, rt->state);
  update_status_views(app, rt);
  finish_rejection(app, runtime, rt, "unusable recorder");
  return std::string(kNoRecorderText);
}

// Ends the capture; its samples go to `samples`, its measures to the log.
RecordingMeasures drain_recording(AppHandle& app, std::shared_ptr<Recorder> recorder,
                                  std::optional<uint64_t> started_at, std::vector<float>& samples) {
  const uint64_t callback_samples = recorder->callback_samples();
  samples = finish_capture(*recorder);
  recorder.reset();
  const RecordingMeasures m = measure_recording(samples, callback_samples, started_at, app.clock().now_ms());
  log_info(kDictationLogTarget,
           "Recording stopped: duration_ms={}, callback_samples={}, drained_samples={}, rms={:.6f}, peak={:.6f}",
           m.duration_ms, m.callback_samples, m.drained_samples, m.rms, m.peak);
  return m;
}

// A recording with no samples, silence or too short a sound is rejected here; true when it was.
bool rejected_recording(AppHandle& app, const RuntimeHandle& runtime, SharedRuntime::Guard& rt,
                        const RecordingMeasures& m, uint32_t rate) {
  switch (check_recording(m, rate)) {
    case RecordingCheck::NoSamples:
      log_error(kDictationLogTarget, "{}: duration_ms={}, callback_samples={}, drained_samples=0", kNoSamplesCode,
                m.duration_ms, m.callback_samples);
      reject_without_samples(app, runtime, rt, kNoSamplesCode, "recording with no microphone samples");
      return true;
    case RecordingCheck::Silence:
      log_warn(kDictationLogTarget, "{}: duration_ms={}, samples={}, rms={:.6f}, peak={:.6f}", kSilenceCode,
               m.duration_ms, m.drained_samples, m.rms, m.peak);
      reject_without_samples(app, runtime, rt, kSilenceCode, "silent recording");
      return true;
    case RecordingCheck::TooShort:
      log_warn(kDictationLogTarget, "Recording too short ({} samples), ignoring", m.drained_samples);
      set_error(rt, kTooShortText);
      emit_state_changed(app, rt->state);
      update_status_views(app, rt);
      finish_rejection(app, runtime, rt, "short recording");
      return true;
    case RecordingCheck::Accepted: break;
  }
  return false;
}

// The job for an accepted recording, with the settings and transforms of this moment.
TranscriptionJob new_transcription_job(SharedRuntime::Guard& rt, std::vector<float> samples, uint32_t rate,
                                       std::optional<uint64_t> started_at) {
  TranscriptionJob job;
  job.samples = std::move(samples);
  job.sample_rate = rate;
  job.language = rt->settings.language;
  job.vocabulary_profile = rt->settings.vocabulary_profile;
  job.insertion_mode = rt->settings.insertion_mode;
  job.clipboard_restore_ms = rt->settings.clipboard_restore_ms;
  job.transforms = rt->transforms;
  job.generation = rt->recording_generation;
  job.recording_started_at = started_at.value_or(0);
  return job;
}

void begin_transcribing(AppHandle& app, SharedRuntime::Guard& rt) {
  rt->state.status = AppStatus::Transcribing;
  rt->state.error_message.reset();
  emit_state_changed(app, rt->state);
  emit_dictation_event(app, "recording-stopped");
  emit_dictation_event(app, "transcription-started");
  update_status_views(app, rt);
}

// The speech backend could not be had: its usage row, then the error status and its events
// (a quit waiting for this dictation ends only once the row exists).
DictationOutcome fail_without_backend(AppHandle& app, const RuntimeHandle& runtime, SharedRuntime::Guard& rt,
                                      const std::shared_ptr<Database>& db, const std::string& text) {
  if (!may_deliver(runtime)) return text;
  record_error_row(app, db, text);
  rt.relock();
  end_delivery(rt);
  set_error(rt, text);
  emit_state_changed(app, rt->state);
  emit_dictation_event(app, "transcription-error", text);
  update_status_views(app, rt);
  finish_rejection(app, runtime, rt, "backend initialization failure");
  return text;
}

void spawn_transcription(AppHandle& app, const RuntimeHandle& runtime, TranscriptionJob job,
                         DictationPipeline pipeline) {
  auto shared_job = std::make_shared<TranscriptionJob>(std::move(job));
  RuntimeHandle handle = runtime;
  AppHandle* app_ptr = &app;
  app.tasks().spawn([app_ptr, handle, shared_job, pipeline = std::move(pipeline)] {
    run_transcription_job(*app_ptr, handle, std::move(*shared_job), pipeline);
  });
}

}  // namespace

DictationOutcome stop_recording_and_transcribe(AppHandle& app, const RuntimeHandle& runtime,
                                               std::optional<uint64_t> generation, DictationPipeline pipeline) {
  auto rt = runtime->lock();
  if (generation && (rt->state.status != AppStatus::Recording || rt->recording_generation != *generation)) {
    return std::nullopt;
  }
  std::shared_ptr<Recorder> recorder = std::move(rt->recorder);
  rt->recorder.reset();
  if (!recorder) return std::nullopt;

  // The recording's own rate: a microphone change during the recording drops the cached device
  // but leaves this recording intact.
  const uint32_t rate = recorder->sample_rate();
  const std::optional<uint64_t> started_at = rt->recording_started_at;
  rt->recording_started_at.reset();
  if (rate == 0) {
    recorder.reset();
    return reject_unusable_recorder(app, runtime, rt);
  }

  std::vector<float> samples;
  const RecordingMeasures m = drain_recording(app, std::move(recorder), started_at, samples);
  if (rejected_recording(app, runtime, rt, m, rate)) return std::nullopt;

  TranscriptionJob job = new_transcription_job(rt, std::move(samples), rate, started_at);
  std::shared_ptr<Database> db = rt->db;
  begin_transcribing(app, rt);
  rt.unlock();

  // The user's dictionary and snippets, read with the runtime lock released (a file locked by
  // another program may keep the read waiting); a failed read falls back to the last good copy.
  if (db) {
    auto conn = db->lock();
    Library library = read_library(*conn);
    job.dictionary_entries = std::move(library.entries);
    job.snippets = std::move(library.snippets);
    job.library_problem = std::move(library.problem);
  }

  auto backend = get_whisper_backend(app.tasks(), *runtime);
  if (!backend.ok()) return fail_without_backend(app, runtime, rt, db, backend.error().display());

  job.backend = std::move(backend.value());
  spawn_transcription(app, runtime, std::move(job), std::move(pipeline));
  return std::nullopt;
}

// --- the two timers ------------------------------------------------------------------------

void auto_stop_after_max_duration(AppHandle& app, const RuntimeHandle& runtime, uint64_t seconds,
                                  uint64_t generation) {
  AppHandle* app_ptr = &app;
  RuntimeHandle handle = runtime;
  app.timers().schedule(seconds_to_delay(seconds), [app_ptr, handle, generation] {
    app_ptr->tasks().spawn([app_ptr, handle, generation] {
      {
        auto rt = handle->lock();
        if (rt->state.status != AppStatus::Recording || rt->recording_generation != generation) return;
      }
      log_info(kDictationLogTarget, "Max recording time reached, auto-stopping");
      (void)stop_recording_and_transcribe(*app_ptr, handle, generation);
    });
  });
}

void clear_error_status(AppHandle& app, SharedRuntime::Guard& rt) {
  if (rt->state.status != AppStatus::Error) return;
  rt->state.status = AppStatus::Idle;
  rt->state.error_message.reset();
  emit_state_changed(app, rt->state);
  update_status_views(app, rt);
}

void schedule_error_reset(AppHandle& app, const RuntimeHandle& runtime) {
  AppHandle* app_ptr = &app;
  RuntimeHandle handle = runtime;
  app.timers().schedule(kErrorClearDelay, [app_ptr, handle] {
    app_ptr->tasks().spawn([app_ptr, handle] {
      auto rt = handle->lock();
      clear_error_status(*app_ptr, rt);
    });
  });
}

}  // namespace tavrin
