// A speech recognition run: WAV in, cleaned text out, on the shared speech model.
#include "transcription/local.h"

#include "transcription/decoding_params.h"

#include <fmt/format.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <span>
#include <thread>

#include "audio/resample.h"
#include "audio/wav.h"
#include "base/logging.h"
#include "base/unicode_text_icu.h"
#include "base/utf8.h"
#include "postprocess/builtin_corrections.h"
#include "postprocess/initial_prompt.h"
#include "transcription/model_catalog.h"

namespace tavrin {

namespace {

constexpr const char* kTarget = "tavrin_lib::transcription::local";
constexpr const char* kCleanTarget = "tavrin_lib::transcription";

std::string generic_reason(int code) {
  return fmt::format("Generic whisper error. Varies depending on the function. Error code: {}", code);
}
std::string spectrogram_reason(int code) {
  return code == -1 ? "Failed to calculate the spectrogram for some reason." : generic_reason(code);
}
std::string full_reason(int code) {
  switch (code) {
    case 7: return "Failed to run the encoder.";
    case 8: return "Failed to run the decoder.";
    case -1: return "Failed to calculate the spectrogram for some reason.";
    default: return generic_reason(code);
  }
}

// The one long-lived thread that runs every dictation's recognition. whisper.cpp's compute team
// belongs to the thread that starts it: on one thread it is built once and stays ready (with
// the decoding state the backend keeps), instead of a new team on whichever pool thread runs
// the next dictation.
class RecognitionThread {
 public:
  RecognitionThread() : thread_([this] { loop(); }) {}
  ~RecognitionThread() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

  // Runs `work` there and waits for its result; runs it here when called from that thread.
  template <class F>
  auto run(F&& work) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if (std::this_thread::get_id() == thread_.get_id()) return work();
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(work));
    auto future = task->get_future();
    {
      std::lock_guard lock(mutex_);
      queue_.emplace_back([task] { (*task)(); });
    }
    cv_.notify_one();
    return future.get();
  }

 private:
  void loop() {
    pthread_setname_np(pthread_self(), "tavrin-speech");  // at most 15 characters
    std::unique_lock lock(mutex_);
    for (;;) {
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      auto next = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      next();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once the rest is built
};

// whisper.cpp's compute threads (an OpenMP team) meet at a barrier after every step of a run.
// Left alone they spin there before sleeping; on a machine whose cores are busy with other
// work, the spinning threads take the time slices that the late ones need, and a two-second
// recognition can take a minute. So they wait asleep unless the user's environment says
// otherwise. The OpenMP runtime reads the setting once, while it loads, before main(): it is
// put in place by a pre-initialiser of the program and taken out again by an ordinary
// initialiser (which runs after every library's), so that the programs we start see the
// environment as it came.
constexpr const char* kWaitPolicyVariable = "OMP_WAIT_POLICY";
constexpr const char* kWaitPolicy = "passive";
bool g_wait_policy_added = false;

void set_compute_wait_policy(int, char**, char**) {
  if (std::getenv(kWaitPolicyVariable) != nullptr || std::getenv("GOMP_SPINCOUNT") != nullptr) return;
  g_wait_policy_added = ::setenv(kWaitPolicyVariable, kWaitPolicy, 0) == 0;
}

[[gnu::section(".preinit_array"), gnu::used]] void (*g_set_compute_wait_policy)(int, char**, char**) =
    set_compute_wait_policy;

[[gnu::constructor]] void restore_environment_after_start() {
  if (g_wait_policy_added) ::unsetenv(kWaitPolicyVariable);
}

RecognitionThread& recognition_thread() {
  static RecognitionThread thread;
  return thread;
}

size_t count_words(std::string_view s) {
  size_t words = 0;
  bool in_word = false;
  for (size_t pos = 0; pos < s.size();) {
    bool space = text::is_white_space(text::next_code_point(s, pos));
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

Result<std::vector<float>> mono_samples(std::span<const uint8_t> wav, uint32_t& sample_rate) {
  auto read = read_wav(wav);
  if (!read.ok()) return read.take_error();
  WavData& data = read.value();
  std::vector<float> interleaved;
  if (data.is_float) {
    interleaved = std::move(data.float_samples);
  } else {
    double scale;
    if (data.bits_per_sample == 16) scale = 32768.0;
    else if (data.bits_per_sample == 32) scale = 2147483648.0;
    else return AppError::audio_device(fmt::format("Unsupported bit depth: {}", data.bits_per_sample));
    interleaved.reserve(data.int_samples.size());
    for (int32_t v : data.int_samples) interleaved.push_back(static_cast<float>(v / scale));
  }
  sample_rate = data.sample_rate;
  const size_t channels = std::max<size_t>(data.channels, 1);
  if (channels == 1) return interleaved;
  std::vector<float> mono;
  mono.reserve(interleaved.size() / channels + 1);
  for (size_t i = 0; i < interleaved.size(); i += channels) {
    float sum = 0.0f;
    for (size_t k = i; k < std::min(i + channels, interleaved.size()); ++k) sum += interleaved[k];
    mono.push_back(sum / static_cast<float>(channels));
  }
  return mono;
}

}  // namespace

const char* to_text(TranscriptionQuality quality) {
  return quality == TranscriptionQuality::Fast ? "fast" : "high_beam";
}

int whisper_thread_count_for(unsigned logical_processors) {
  unsigned count = logical_processors == 0 ? 2 : logical_processors;
  return static_cast<int>(std::max(1u, count - 1));
}

int whisper_thread_count() { return whisper_thread_count_for(logical_processor_count()); }

int recognition_thread_count_for(int default_count, unsigned usable_cores, unsigned runnable_elsewhere) {
  const long most = std::max(1, default_count);
  if (usable_cores == 0) return static_cast<int>(most);
  // On a machine with more runnable threads than cores, two threads still finish sooner than one
  // (each gets its share of the time slices) and their barrier costs little.
  const long least = std::min(2L, most);
  const long free_cores = static_cast<long>(usable_cores) - static_cast<long>(runnable_elsewhere);
  return static_cast<int>(std::clamp<long>(free_cores, least, most));
}

unsigned own_runnable_threads() {
  unsigned running = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    // The state is the field after the command name, which is in parentheses and may hold any
    // character: look after the last ')'.
    char line[512];
    FILE* f = std::fopen((task.path() / "stat").c_str(), "re");
    if (f == nullptr) continue;  // the thread has ended
    const size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    line[n] = '\0';
    const char* close = std::strrchr(line, ')');
    if (close != nullptr && close[1] == ' ' && close[2] == 'R') ++running;
  }
  return running;
}

int recognition_thread_count() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  const unsigned usable = ::sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 0;
  // The fourth field of /proc/loadavg, "running/total", counts the runnable threads right now,
  // the caller among them. The compute threads are asleep between runs and are not counted.
  unsigned running = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "re")) {
    if (std::fscanf(f, "%*s %*s %*s %u/", &running) != 1) running = 0;
    std::fclose(f);
  }
  const unsigned own = std::max(1u, own_runnable_threads());
  return recognition_thread_count_for(whisper_thread_count(), usable, running > own ? running - own : 0);
}

LanguageChoice choose_language(std::string_view setting) {
  LanguageChoice choice;
  std::string code;
  for (char c : setting) {
    if (c == '-' || c == '_') break;
    code += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if (setting.empty()) {
    choice.detect = true;
    return choice;
  }
  if (code == "auto") {
    choice.code = "auto";
    choice.detect = true;
    choice.build_prompt = true;
    return choice;
  }
  const bool has_nul = code.find('\0') != std::string::npos;
  if (code.empty() || has_nul || whisper_lang_id(code.c_str()) < 0) {
    choice.detect = true;
    choice.build_prompt = true;
    choice.unsupported = true;
    return choice;
  }
  choice.code = code;
  choice.build_prompt = code == "fr";
  return choice;
}

bool prompt_applies(std::string_view effective_language, const std::optional<std::string>& prompt) {
  return effective_language == "fr" && prompt.has_value() && !text::trim(*prompt).empty();
}

whisper_full_params decoding_params(TranscriptionQuality quality, const char* language, const char* prompt,
                                    int threads) {
  const bool fast = quality == TranscriptionQuality::Fast;
  whisper_full_params p = whisper_full_default_params(fast ? WHISPER_SAMPLING_GREEDY : WHISPER_SAMPLING_BEAM_SEARCH);
  if (fast) {
    p.greedy.best_of = 1;
  } else {
    p.beam_search.beam_size = 8;
    p.beam_search.patience = 1.2f;
  }
  p.n_threads = threads > 0 ? threads : whisper_thread_count();
  p.no_context = fast;
  p.no_timestamps = true;
  p.single_segment = fast;
  p.print_special = false;
  p.print_progress = false;
  p.print_realtime = false;
  p.print_timestamps = false;
  p.token_timestamps = false;
  if (!fast) p.split_on_word = true;
  if (fast) p.audio_ctx = 1500;
  p.suppress_blank = true;
  p.suppress_nst = true;
  p.temperature = 0.0f;
  p.temperature_inc = 0.0f;
  p.language = language;
  p.initial_prompt = prompt;
  return p;
}

std::optional<std::string> utf8_error_reason(std::string_view s) {
  auto error = find_utf8_error(s);
  if (!error) return std::nullopt;
  if (!error->error_length)
    return fmt::format("Invalid UTF-8 detected in a string from Whisper. Index: {}.", error->valid_up_to);
  return fmt::format("Invalid UTF-8 detected in a string from Whisper. Index: {}, Length: {}.", error->valid_up_to,
                     *error->error_length);
}

std::string clean_transcript(std::string_view input) {
  static const auto tags = text::compile(
      "(?i)\\[blank_audio\\]|\\[music\\]|\\(music\\)|\\[silence\\]|\\[bruit\\]|\\[noise\\]|\\[inaudible\\]");
  static const auto emoji = text::compile(
      "[\\x{1F600}-\\x{1F64F}\\x{1F300}-\\x{1F5FF}\\x{1F680}-\\x{1F6FF}\\x{2600}-\\x{26FF}\\x{2700}-\\x{27BF}"
      "\\x{FE00}-\\x{FE0F}\\x{1F900}-\\x{1F9FF}\\x{1FA00}-\\x{1FA6F}]");
  static const auto spaces = text::compile(" {2,}");

  log_debug(kCleanTarget, "Raw transcript: {}", debug_quote(input));
  icu::UnicodeString u = text::to_unicode(input);
  text::replace_all_literal(*tags, u, icu::UnicodeString());
  text::replace_all_literal(*emoji, u, icu::UnicodeString());
  text::replace_all_literal(*spaces, u, icu::UnicodeString(u' '));
  std::string out(text::trim(text::to_utf8(u)));
  log_info(kCleanTarget, "Transcript cleaned: chars={}, words={}", text::char_count(out), count_words(out));
  return out;
}

RecognitionParams recognition_default_params(TranscriptionQuality quality) {
  RecognitionParams params;
  params.quality = quality;
  return params;
}

void warm_up_recognition(const std::shared_ptr<WhisperBackend>& backend) {
  if (!backend || backend->context() == nullptr) return;
  recognition_thread().run([&] {
    DecodingState state(backend, true);
    if (state.get() == nullptr) return;
    // A second of silence with a full-length prompt: the encoder on a whole window and a
    // prompt-sized decoder batch, as a dictation runs them.
    const std::vector<float> silence(16000, 0.0f);
    const std::string prompt = build_initial_prompt("all", merge_builtin_corrections("all", {}), false);
    whisper_full_params params = decoding_params(TranscriptionQuality::Fast, "fr", prompt.c_str());
    params.max_tokens = 8;
    try {
      if (whisper_full_with_state(state.context(), state.get(), params, silence.data(),
                                  static_cast<int>(silence.size())) == 0) {
        state.finished();
      }
    } catch (const std::exception&) {
      // the first dictation builds its own state then
    }
  });
}

namespace {

// The recording as mono samples at 16 kHz. Each buffer is let go as soon as the next one is
// made, so that a long file is never held three times over.
Result<std::vector<float>> samples_at_16k(std::vector<uint8_t> wav) {
  uint32_t sample_rate = 0;
  auto mono = mono_samples(wav, sample_rate);
  wav.clear();
  wav.shrink_to_fit();
  if (!mono.ok()) return mono.take_error();
  std::vector<float> samples = resample_to_16k(mono.value(), sample_rate);
  mono.value().clear();
  mono.value().shrink_to_fit();
  return samples;
}

// The language a run is logged with: the setting as given when it is not supported.
std::string shown_language(const LanguageChoice& choice, std::string_view setting) {
  if (choice.unsupported) return std::string(setting);
  return choice.code == "auto" ? std::string("auto-detect") : choice.code;
}

// The spoken language, found by running the encoder on the spectrogram itself.
Result<std::string> detect_language(DecodingState& state, const std::vector<float>& samples, int threads) {
  const int n_samples = static_cast<int>(samples.size());
  int rc = whisper_pcm_to_mel_with_state(state.context(), state.get(), samples.data(), n_samples, threads);
  if (rc != 0) return AppError::whisper_transcription("pcm_to_mel: " + spectrogram_reason(rc));
  std::vector<float> probabilities(static_cast<size_t>(whisper_lang_max_id()) + 1, 0.0f);
  int id = whisper_lang_auto_detect_with_state(state.context(), state.get(), 0, threads, probabilities.data());
  if (id < 0) return AppError::whisper_transcription("lang_detect: " + generic_reason(id));
  const char* code = whisper_lang_str(id);
  std::string detected = code != nullptr ? code : "en";
  log_info(kTarget, "Auto-detected language: {}", detected);
  return detected;
}

// The text of every segment of a finished run, in order; a segment whose text is missing or
// not UTF-8 is left out with a WARN line.
std::string segments_text(whisper_state* state) {
  std::string raw;
  const int segments = whisper_full_n_segments_from_state(state);
  for (int i = 0; i < segments; ++i) {
    const char* segment = whisper_full_get_segment_text_from_state(state, i);
    if (segment == nullptr) {
      log_warn(kTarget, "Segment {} text error: {}", i, "Whisper returned a null pointer.");
      continue;
    }
    std::string_view text(segment);
    if (auto reason = utf8_error_reason(text)) {
      log_warn(kTarget, "Segment {} text error: {}", i, *reason);
      continue;
    }
    raw.append(text);
  }
  return raw;
}

// One recognition of the samples on a decoding state of its own: the language detection when
// asked for, the decoding, the segments' text trimmed.
Result<std::string> recognize(std::shared_ptr<WhisperBackend> backend, const std::vector<float>& samples,
                              const LanguageChoice& choice, const std::optional<std::string>& prompt,
                              const RecognitionParams& run, double duration) {
  const TranscriptionQuality quality = run.quality;
  // A fast run clears the previous text context itself, so its state may come from (and go back
  // to) the backend; a high-quality run carries context between its windows and gets a new one.
  DecodingState state(std::move(backend), quality == TranscriptionQuality::Fast);
  if (state.get() == nullptr)
    return AppError::whisper_context("State creation failed: Failed to create a new whisper context.");

  const int threads = run.threads > 0 ? run.threads : recognition_thread_count();
  std::string effective = choice.code;
  std::string raw;
  try {
    if (choice.detect) {
      auto detected = detect_language(state, samples, threads);
      if (!detected.ok()) return detected.take_error();
      effective = std::move(detected.value());
    }

    const char* initial_prompt = prompt_applies(effective, prompt) ? prompt->c_str() : nullptr;
    whisper_full_params params = decoding_params(quality, effective.c_str(), initial_prompt, threads);
    if (quality == TranscriptionQuality::HighBeam)
      log_info(kTarget, "Whisper high quality settings: beam_size=8, patience=1.2, full audio context, duration={:.1f}s",
               duration);

    int rc = whisper_full_with_state(state.context(), state.get(), params, samples.data(),
                                     static_cast<int>(samples.size()));
    if (rc != 0) return AppError::whisper_transcription(full_reason(rc));
    raw = segments_text(state.get());
  } catch (const std::exception& e) {
    return AppError::whisper_transcription(e.what());
  }
  log_debug(kTarget, "Whisper raw output: {}", debug_quote(raw));

  state.finished();
  state.release();
  return std::string(text::trim(raw));
}

}  // namespace

Result<std::string> transcribe_local(std::shared_ptr<WhisperBackend> backend, std::vector<uint8_t> wav,
                                     const RecognitionParams& run) {
  const std::string_view language = run.language;
  const TranscriptionQuality quality = run.quality;
  const LanguageChoice choice = choose_language(language);
  if (choice.unsupported)
    log_warn(kTarget, "Unsupported transcription language {}; detecting the language instead", debug_quote(language));

  std::optional<std::string> prompt;
  if (choice.build_prompt) prompt = build_initial_prompt(run.vocabulary_profile, run.dictionary, run.verbatim_prompt);

  auto resampled = samples_at_16k(std::move(wav));
  if (!resampled.ok()) return resampled.take_error();
  std::vector<float> samples = std::move(resampled.value());
  if (samples.empty()) return AppError::no_audio();

  const double duration = static_cast<double>(samples.size()) / 16000.0;
  log_info(kTarget, "Transcribing {:.1f}s (language: {}, quality: {})", duration, shown_language(choice, language),
           to_text(quality));

  // Dictations run on the recognition thread; an imported file (long, and never waited for by
  // a dictation) decodes on the caller's thread.
  auto run_recognition = [&] { return recognize(std::move(backend), samples, choice, prompt, run, duration); };
  Result<std::string> trimmed =
      quality == TranscriptionQuality::Fast ? recognition_thread().run(run_recognition) : run_recognition();
  samples.clear();
  samples.shrink_to_fit();
  if (!trimmed.ok()) return trimmed.take_error();
  return clean_transcript(trimmed.value());
}

}  // namespace tavrin
