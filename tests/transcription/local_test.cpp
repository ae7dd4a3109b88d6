// Guards the recognition run on the synthetic model: languages, modes, parameters and clean-up.
#include "transcription/decoding_params.h"
#include "transcription/local.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <map>
#include <thread>
#include <vector>

#include "audio/wav.h"
#include "support/child_process.h"
#include "support/test_basics.h"
#include "synthetic_model.h"

namespace tavrin {
namespace {

using testing::CapturedLog;
using testing::TempDir;

TEST(ChooseLanguageTest, NormalisesCodesAndDetectsWhenNeeded) {
  struct Case {
    const char* setting;
    const char* code;
    bool detect, prompt, unsupported;
  };
  const Case cases[] = {
      {"fr", "fr", false, true, false},     {"auto", "auto", true, true, false},
      {"", "", true, false, false},         {"en", "en", false, false, false},
      {"FR", "fr", false, true, false},     {"fr-FR", "fr", false, true, false},
      {"fr_CA", "fr", false, true, false},  {"EN-us", "en", false, false, false},
      {"AUTO", "auto", true, true, false},  {"xx", "", true, true, true},
      {"français", "", true, true, true},   {"-fr", "", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    auto choice = choose_language(c.setting);
    EXPECT_EQ(choice.code, c.code);
    EXPECT_EQ(choice.detect, c.detect);
    EXPECT_EQ(choice.build_prompt, c.prompt);
    EXPECT_EQ(choice.unsupported, c.unsupported);
  }
  EXPECT_TRUE(choose_language(std::string_view("fr\0x", 4)).unsupported);
}

TEST(PromptAppliesTest, OnlyForFrenchWithANonBlankPrompt) {
  EXPECT_TRUE(prompt_applies("fr", std::string("Transcription")));
  EXPECT_FALSE(prompt_applies("en", std::string("Transcription")));
  EXPECT_FALSE(prompt_applies("fr", std::nullopt));
  EXPECT_FALSE(prompt_applies("fr", std::string(" \n ")));
}

TEST(DecodingParamsTest, FastAndHighBeamModes) {
  auto fast = decoding_params(TranscriptionQuality::Fast, "fr", nullptr);
  EXPECT_EQ(fast.strategy, WHISPER_SAMPLING_GREEDY);
  EXPECT_EQ(fast.greedy.best_of, 1);
  EXPECT_TRUE(fast.no_context);
  EXPECT_TRUE(fast.single_segment);
  EXPECT_EQ(fast.audio_ctx, 1500);
  EXPECT_FALSE(fast.split_on_word);
  EXPECT_FALSE(fast.detect_language);
  EXPECT_EQ(fast.temperature_inc, 0.0f);
  auto high = decoding_params(TranscriptionQuality::HighBeam, "fr", "prompt");
  EXPECT_EQ(high.strategy, WHISPER_SAMPLING_BEAM_SEARCH);
  EXPECT_EQ(high.beam_search.beam_size, 8);
  EXPECT_FLOAT_EQ(high.beam_search.patience, 1.2f);
  EXPECT_FALSE(high.no_context);
  EXPECT_FALSE(high.single_segment);
  EXPECT_TRUE(high.split_on_word);
  EXPECT_EQ(high.audio_ctx, 0);
  EXPECT_TRUE(high.no_timestamps && high.suppress_blank && high.suppress_nst);
  EXPECT_STREQ(high.initial_prompt, "prompt");
}

TEST(ThreadCountTest, LeavesOneProcessorFree) {
  EXPECT_EQ(whisper_thread_count_for(0), 1);
  EXPECT_EQ(whisper_thread_count_for(1), 1);
  EXPECT_EQ(whisper_thread_count_for(2), 1);
  EXPECT_EQ(whisper_thread_count_for(8), 7);
}

// A run takes the cores the other runnable threads leave free, never more than the default and
// never fewer than two (one when that is the default).
TEST(ThreadCountTest, ARunTakesTheFreeCoresUpToTheDefault) {
  struct Case {
    int default_count;
    unsigned cores, runnable_elsewhere;
    int expected;
  };
  const Case cases[] = {
      {7, 8, 0, 7},   // a quiet machine: the default
      {7, 8, 1, 7},   // one other thread: still the default, one core left over
      {7, 8, 6, 2},   // six busy threads of other work
      {7, 8, 7, 2},   // one core left: two threads all the same
      {7, 8, 40, 2},  // a machine far beyond busy
      {3, 4, 1, 3},   // a run limited to fewer cores than the machine has
      {1, 2, 5, 1},   // a default of one stays one
      {7, 0, 3, 7},   // no core count: the default
  };
  for (const Case& c : cases) {
    EXPECT_EQ(recognition_thread_count_for(c.default_count, c.cores, c.runnable_elsewhere), c.expected)
        << c.default_count << " " << c.cores << " " << c.runnable_elsewhere;
  }
  const int chosen = recognition_thread_count();
  EXPECT_GE(chosen, 1);
  EXPECT_LE(chosen, whisper_thread_count());
}

// The threads of this process that are on a core or waiting for one are counted, so that a run's
// own compute threads, still runnable as they go to sleep, are not taken for other work.
TEST(ThreadCountTest, OwnRunnableThreadsCountsThisProcesssSpinningThreads) {
  const unsigned before = own_runnable_threads();
  EXPECT_GE(before, 1u);  // the caller
  std::atomic<bool> stop{false};
  std::atomic<int> spinning{0};
  std::vector<std::thread> spinners;
  for (int i = 0; i < 3; ++i) {
    spinners.emplace_back([&] {
      spinning.fetch_add(1);
      while (!stop.load()) {
      }
    });
  }
  while (spinning.load() < 3) std::this_thread::yield();
  const unsigned during = own_runnable_threads();
  stop = true;
  for (auto& t : spinners) t.join();
  EXPECT_GE(during, 4u);  // three spinning threads and the caller, all runnable
}

TEST(DecodingParamsTest, AChosenThreadCountReplacesTheDefault) {
  EXPECT_EQ(decoding_params(TranscriptionQuality::Fast, "fr", nullptr).n_threads, whisper_thread_count());
  EXPECT_EQ(decoding_params(TranscriptionQuality::HighBeam, "fr", nullptr, 2).n_threads, 2);
}

TEST(CleanTranscriptTest, RemovesTagsEmojiAndDoubledSpaces) {
  const std::pair<const char*, const char*> cases[] = {
      {"[BLANK_AUDIO]", ""},
      {"bonjour [Musique] (MUSIC) monde", "bonjour [Musique] monde"},
      {"un  \xF0\x9F\x98\x80  deux", "un deux"},
      {"a\t\tb\n\nc   d", "a\t\tb\n\nc d"},
      {"  [inaudible] fin [noise] ", "fin"},
      {"\xE2\x98\x80 soleil \xEF\xB8\x8F", "soleil"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(clean_transcript(in), out) << in;
}

TEST(Utf8ReasonTest, IndexAndLengthOfTheFirstBadSequence) {
  EXPECT_EQ(utf8_error_reason("d\xC3\xA9j\xC3\xA0"), std::nullopt);
  EXPECT_EQ(utf8_error_reason("ab\xFFz"), "Invalid UTF-8 detected in a string from Whisper. Index: 2, Length: 1.");
  EXPECT_EQ(utf8_error_reason("a\xE2\x82z"), "Invalid UTF-8 detected in a string from Whisper. Index: 1, Length: 2.");
  EXPECT_EQ(utf8_error_reason("abc\xE2\x82"), "Invalid UTF-8 detected in a string from Whisper. Index: 3.");
}

// --- runs on the synthetic model ---------------------------------------------------------

std::vector<float> tone(size_t n) {
  std::vector<float> s(n);
  for (size_t i = 0; i < n; ++i) s[i] = 0.2f * std::sin(static_cast<float>(i) * 0.07f);
  return s;
}

std::vector<uint8_t> wav_16k(size_t n) { return encode_wav_16k(tone(n)).value(); }

// A stereo 16-bit WAV at 44.1 kHz.
std::vector<uint8_t> stereo_44k(size_t frames) {
  auto put16 = [](std::vector<uint8_t>& b, uint16_t v) { b.push_back(v & 0xFF); b.push_back(v >> 8); };
  auto put32 = [](std::vector<uint8_t>& b, uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF); };
  std::vector<uint8_t> b;
  const uint32_t data = static_cast<uint32_t>(frames * 4);
  for (char c : std::string("RIFF")) b.push_back(c);
  put32(b, 36 + data);
  for (char c : std::string("WAVEfmt ")) b.push_back(c);
  put32(b, 16); put16(b, 1); put16(b, 2); put32(b, 44100); put32(b, 44100 * 4); put16(b, 4); put16(b, 16);
  for (char c : std::string("data")) b.push_back(c);
  put32(b, data);
  auto samples = tone(frames);
  for (float s : samples) {
    put16(b, static_cast<uint16_t>(static_cast<int16_t>(s * 20000)));
    put16(b, static_cast<uint16_t>(static_cast<int16_t>(-s * 10000)));
  }
  return b;
}

class RecognitionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
    dir_ = new TempDir();
    french_ = load(dir_->path() / "fr.bin", {});
    testing::SyntheticModelSpec english;
    english.words = {" hello", " world"};
    english.detected_language_id = 0;
    english_ = load(dir_->path() / "en.bin", english);
  }
  static void TearDownTestSuite() {
    french_.reset();
    english_.reset();
    delete dir_;
  }
  static std::shared_ptr<WhisperBackend> load(const std::filesystem::path& path, const testing::SyntheticModelSpec& spec) {
    testing::write_synthetic_model(path, spec);
    auto loaded = load_whisper_backend(path.string());
    EXPECT_TRUE(loaded.ok());
    return loaded.ok() ? loaded.value() : nullptr;
  }
  void SetUp() override { log_ = CapturedLog::install(); }
  void TearDown() override { log_->uninstall(); }

  Result<std::string> run(std::shared_ptr<WhisperBackend> backend, std::vector<uint8_t> wav, const char* language,
                          TranscriptionQuality quality = TranscriptionQuality::Fast) {
    RecognitionParams params = recognition_default_params(quality);
    params.language = language;
    params.vocabulary_profile = "tech";
    return transcribe_local(std::move(backend), std::move(wav), params);
  }

  std::shared_ptr<CapturedLog> log_;
  static TempDir* dir_;
  static std::shared_ptr<WhisperBackend> french_, english_;
};

TempDir* RecognitionTest::dir_ = nullptr;
std::shared_ptr<WhisperBackend> RecognitionTest::french_;
std::shared_ptr<WhisperBackend> RecognitionTest::english_;

TEST_F(RecognitionTest, FixedFrenchRunsWithoutDetection) {
  ASSERT_TRUE(french_);
  auto text = run(french_, wav_16k(24000), "fr");
  ASSERT_TRUE(text.ok()) << text.error().display();
  EXPECT_EQ(text.value(), "bonjour le monde");
  EXPECT_TRUE(log_->contains("Transcribing 1.5s (language: fr, quality: fast)"));
  EXPECT_FALSE(log_->contains("Auto-detected language"));
  EXPECT_FALSE(log_->contains("Whisper high quality settings"));
  EXPECT_TRUE(log_->contains("Transcript cleaned: chars=16, words=3"));
}

TEST_F(RecognitionTest, AutoDetectsTheLanguage) {
  ASSERT_TRUE(french_ && english_);
  ASSERT_TRUE(run(french_, wav_16k(24000), "auto").ok());
  EXPECT_TRUE(log_->contains("Transcribing 1.5s (language: auto-detect, quality: fast)"));
  EXPECT_TRUE(log_->contains("Auto-detected language: fr"));
  auto english = run(english_, wav_16k(24000), "");
  ASSERT_TRUE(english.ok());
  EXPECT_EQ(english.value(), "hello world");
  EXPECT_TRUE(log_->contains("Transcribing 1.5s (language: , quality: fast)"));
  EXPECT_TRUE(log_->contains("Auto-detected language: en"));
}

TEST_F(RecognitionTest, CapitalisedOrRegionalCodesAreNormalisedAndUnknownCodesDetected) {
  ASSERT_TRUE(french_);
  auto text = run(french_, wav_16k(24000), "FR-fr");
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text.value(), "bonjour le monde");
  EXPECT_FALSE(log_->contains("Auto-detected language"));
  auto unknown = run(french_, wav_16k(24000), "klingon");
  ASSERT_TRUE(unknown.ok());
  EXPECT_TRUE(log_->contains("Unsupported transcription language \"klingon\"; detecting the language instead"));
  EXPECT_TRUE(log_->contains("Auto-detected language: fr"));
}

TEST_F(RecognitionTest, HighBeamModeOnAStereo44kFile) {
  ASSERT_TRUE(french_);
  auto text = run(french_, stereo_44k(66150), "fr", TranscriptionQuality::HighBeam);
  ASSERT_TRUE(text.ok()) << text.error().display();
  EXPECT_EQ(text.value(), "bonjour le monde");
  EXPECT_TRUE(log_->contains("Transcribing 1.5s (language: fr, quality: high_beam)"));
  EXPECT_TRUE(log_->contains("Whisper high quality settings: beam_size=8, patience=1.2, full audio context, duration=1.5s"));
}

// The memory of a finished fast run's state stays with the backend for the next one; a state is
// used by one run at a time, and a failed run's state or a high-quality run's is not kept.
TEST_F(RecognitionTest, DecodingStatesAreKeptForTheNextFastRun) {
  testing::SyntheticModelSpec spec;
  auto backend = load(dir_->path() / "states.bin", spec);
  ASSERT_TRUE(backend);
  EXPECT_EQ(backend->kept_states(), 0u);
  {
    DecodingState first(backend, true);
    ASSERT_NE(first.get(), nullptr);
    EXPECT_FALSE(first.reused());
    first.finished();
  }
  EXPECT_EQ(backend->kept_states(), 1u);
  {
    DecodingState a(backend, true);
    DecodingState b(backend, true);
    EXPECT_TRUE(a.reused());
    EXPECT_FALSE(b.reused());
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(backend->kept_states(), 0u);
    a.finished();
    b.finished();
  }
  EXPECT_EQ(backend->kept_states(), 1u);  // one is kept, the other freed
  {
    DecodingState failed(backend, true);
    EXPECT_TRUE(failed.reused());
  }
  EXPECT_EQ(backend->kept_states(), 0u);
  {
    DecodingState fresh(backend, false);
    EXPECT_FALSE(fresh.reused());
    fresh.finished();
  }
  EXPECT_EQ(backend->kept_states(), 0u);

  // Runs in every mode and language on the same backend give what they give on a new one.
  const std::pair<const char*, TranscriptionQuality> runs[] = {
      {"auto", TranscriptionQuality::Fast}, {"fr", TranscriptionQuality::HighBeam}, {"", TranscriptionQuality::Fast}};
  for (const auto& [language, quality] : runs) {
    auto text = run(backend, wav_16k(24000), language, quality);
    ASSERT_TRUE(text.ok()) << text.error().display();
    EXPECT_EQ(text.value(), "bonjour le monde") << language;
    EXPECT_EQ(backend->kept_states(), 1u);
  }
  EXPECT_EQ(run(backend, {1, 2, 3}, "fr").error().kind(), ErrorKind::WavEncode);
}

// This process's threads by id, with their names.
std::map<pid_t, std::string> threads_by_id() {
  std::map<pid_t, std::string> threads;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    std::getline(comm, name);
    threads[static_cast<pid_t>(std::stol(entry.path().filename().string()))] = name;
  }
  return threads;
}

// The preload's warm-up leaves a state ready and logs nothing; dictations from any thread then
// run on one recognition thread, so no caller grows a compute team of its own. A thread takes
// its creator's name: the recognition thread's compute threads bear its name, and a team a
// caller started would bear the caller's. The recognition team itself may grow or shrink
// between runs, as the cores other programs leave free change.
TEST_F(RecognitionTest, ThePreloadWarmsUpAndDictationsShareOneComputeTeam) {
  testing::SyntheticModelSpec spec;
  auto backend = load(dir_->path() / "warm.bin", spec);
  ASSERT_TRUE(backend);
  const size_t logged = log_->lines().size();  // the load's lines
  warm_up_recognition(backend);
  EXPECT_EQ(backend->kept_states(), 1u);
  EXPECT_EQ(log_->lines().size(), logged);
  warm_up_recognition(std::make_shared<WhisperBackend>(nullptr));  // nothing to warm: nothing happens

  ASSERT_TRUE(run(backend, wav_16k(24000), "fr").ok());
  const auto before = threads_by_id();
  EXPECT_TRUE(std::ranges::any_of(before, [](const auto& t) { return t.second == "tavrin-speech"; }));
  constexpr int kCallers = 3;
  std::latch counted(1);
  std::vector<std::string> texts(kCallers);
  std::vector<std::thread> callers;
  std::latch done(kCallers);
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&, i] {
      pthread_setname_np(pthread_self(), "caller");
      auto text = run(backend, wav_16k(24000), "fr");
      texts[i] = text.ok() ? text.value() : text.error().display();
      done.count_down();
      counted.wait();
    });
  }
  done.wait();
  // New threads: the callers themselves, and none started by one of them.
  std::map<std::string, int> started;
  for (const auto& [id, name] : threads_by_id()) {
    if (!before.contains(id) && name != "tavrin-speech") ++started[name];
  }
  EXPECT_EQ(started, (std::map<std::string, int>{{"caller", kCallers}}));
  counted.count_down();
  for (auto& t : callers) t.join();
  for (const auto& text : texts) EXPECT_EQ(text, "bonjour le monde");
  EXPECT_EQ(backend->kept_states(), 1u);
}

// The compute threads wait asleep unless the user's environment chose; the programs we start
// see the environment as it came. This test program is the program started each time.
TEST(ComputeThreadsTest, WaitAsleepUnlessTheEnvironmentSaysOtherwise) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  auto run_self = [&](const std::string& env, const std::string& filter) {
    return testing::run_command({"sh", "-c",
                                 "env -u OMP_WAIT_POLICY -u GOMP_SPINCOUNT " + env + " \"$0\" --gtest_filter=" + filter +
                                     " 2>&1",
                                 self});
  };
  auto ours = run_self("OMP_DISPLAY_ENV=true", "None");
  ASSERT_EQ(ours.exit_code, 0) << ours.out;
  EXPECT_NE(ours.out.find("OMP_WAIT_POLICY = 'PASSIVE'"), std::string::npos) << ours.out;
  auto users = run_self("OMP_DISPLAY_ENV=true OMP_WAIT_POLICY=active", "None");
  ASSERT_EQ(users.exit_code, 0) << users.out;
  EXPECT_NE(users.out.find("OMP_WAIT_POLICY = 'ACTIVE'"), std::string::npos) << users.out;
  auto clean = run_self("TAVRIN_STARTED_CLEAN=1", "ComputeThreadsTest.NothingAddedToTheEnvironment");
  ASSERT_EQ(clean.exit_code, 0) << clean.out;
  EXPECT_NE(clean.out.find("[  PASSED  ] 1 test"), std::string::npos) << clean.out;
}

TEST(ComputeThreadsTest, NothingAddedToTheEnvironment) {
  // Checks only in the copy that WaitAsleepUnlessTheEnvironmentSaysOtherwise starts clean.
  if (std::getenv("TAVRIN_STARTED_CLEAN") != nullptr) {
    EXPECT_EQ(std::getenv("OMP_WAIT_POLICY"), nullptr);
  }
}

TEST_F(RecognitionTest, InputFailures) {
  ASSERT_TRUE(french_);
  std::vector<uint8_t> header_only = wav_16k(1);
  header_only.resize(44);
  header_only[40] = header_only[41] = 0;
  EXPECT_EQ(run(french_, header_only, "fr").error().kind(), ErrorKind::NoAudio);
  EXPECT_EQ(run(french_, {1, 2, 3}, "fr").error().kind(), ErrorKind::WavEncode);
  auto eight_bit = wav_16k(100);
  eight_bit[34] = 8;  // bits per sample
  eight_bit[32] = 1;  // block align
  auto failed = run(french_, eight_bit, "fr");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().display(), "Audio device error: Unsupported bit depth: 8");
}

}  // namespace
}  // namespace tavrin
