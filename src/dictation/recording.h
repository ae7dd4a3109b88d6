#pragma once
// The dictation status machine: start, stop with its recording checks, toggle, the stop at
// the maximum recording length and the clear of an error status 5 s after it was set.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "dictation/transcription_job.h"
#include "runtime/state.h"

namespace tavrin {

inline constexpr const char* kDictationLogTarget = "tavrin_lib::commands";

inline constexpr const char* kNoSamplesCode = "microphone_no_samples";
inline constexpr const char* kSilenceCode = "microphone_silence";
inline constexpr const char* kTooShortText = "Enregistrement trop court (< 100ms)";
inline constexpr const char* kNoRecorderText = "No recorder";
inline constexpr std::chrono::milliseconds kErrorClearDelay{5000};

// What a dictation command answers: none for the null result, or the error text.
using DictationOutcome = std::optional<std::string>;

// Begins a recording from idle, done or error; refused (none, nothing emitted) while recording
// or transcribing. Failures: "Micro indisponible : {}" when the device cannot be opened,
// "Erreur démarrage enregistrement : {}" when the capture cannot start.
DictationOutcome start_recording(AppHandle& app, const RuntimeHandle& runtime);

// Ends the live recording, checks it and hands it to the transcription job; returns before any
// text exists. With `generation`, acts only while that recording is the live one (the
// maximum-length timer's stop), checked in the stop's own lock hold. Errors: the speech
// backend's display text, or "No recorder" for a recording without a usable rate.
DictationOutcome stop_recording_and_transcribe(AppHandle& app, const RuntimeHandle& runtime,
                                               std::optional<uint64_t> generation = std::nullopt);
// The same, with the pipeline its job runs.
DictationOutcome stop_recording_and_transcribe(AppHandle& app, const RuntimeHandle& runtime,
                                               std::optional<uint64_t> generation, DictationPipeline pipeline);

// Reads the status, then starts (idle, done, error), stops (recording) or does nothing.
DictationOutcome toggle_recording(AppHandle& app, const RuntimeHandle& runtime);

// After `seconds`, stops recording `generation` if it is still the live one.
void auto_stop_after_max_duration(AppHandle& app, const RuntimeHandle& runtime, uint64_t seconds,
                                  uint64_t generation);

// In 5 s, sets idle when the status is error then (whatever error it is). Called with the
// lock released.
void schedule_error_reset(AppHandle& app, const RuntimeHandle& runtime);
// The clear itself: error becomes idle with no message; anything else is left alone.
void clear_error_status(AppHandle& app, SharedRuntime::Guard& runtime);

// --- the measures and checks of a stopped recording ------------------------------------------

struct RecordingMeasures {
  uint64_t duration_ms = 0;
  uint64_t callback_samples = 0;
  uint64_t drained_samples = 0;
  float rms = 0.0f;
  float peak = 0.0f;  // a NaN sample never wins
};

RecordingMeasures measure_recording(std::span<const float> samples, uint64_t callback_samples,
                                    std::optional<uint64_t> started_at_ms, uint64_t now_ms);

enum class RecordingCheck : uint8_t { Accepted, NoSamples, Silence, TooShort };

// No samples, then silence (peak < 0.02 and rms < 0.003), then shorter than rate / 10 samples.
RecordingCheck check_recording(const RecordingMeasures& measures, uint32_t sample_rate);

// --- small pieces shared by the dictation's steps ---------------------------------------------

// Emits an event with no payload, or with a text; a failed emission is dropped.
void emit_dictation_event(AppHandle& app, std::string_view event);
void emit_dictation_event(AppHandle& app, std::string_view event, std::string_view text);
// The usage row of a recorded failure, written with the runtime lock released; a row that
// cannot be written is kept and retried.
void record_error_row(AppHandle& app, const std::shared_ptr<Database>& db, std::string_view message);
// The tray tooltip and the overlay, after a status change (lock held).
void update_status_views(AppHandle& app, SharedRuntime::Guard& runtime);
// Marks the delivery of a transcription (its paste and rows) under way, in a hold of its own;
// false once the dictations are closed (the application is ending): the transcription stops
// there, and the end of the application tells of it. The report of the outcome, under the
// lock, clears the mark (end_delivery).
bool may_deliver(const RuntimeHandle& runtime);

}  // namespace tavrin
