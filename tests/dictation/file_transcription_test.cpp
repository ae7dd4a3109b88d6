// The audio file transcription command: its checks, a spoken file through the synthetic model,
// and its failures.
#include "dictation/file_transcription.h"

#include <cstdlib>
#include <fstream>
#include <regex>

#include "dictation/recording.h"
#include "dictation_fixture.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class FileImportTest : public testing::DictationTest {
 protected:
  testing::TempDir files;

  testing::Answer import(const std::string& path) { return app.call("transcribe_audio_file", Json{{"audioPath", path}}); }

  fs::path spoken_file() {
    const fs::path p = files.path() / "parole.wav";
    const std::string command =
        "timeout 60 espeak-ng -v fr -w '" + p.string() + "' 'bonjour tout le monde' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0 || !fs::exists(p)) ADD_FAILURE() << "espeak-ng could not write " << p;
    return p;
  }
  fs::path sparse_file(uintmax_t size) {
    const fs::path p = files.path() / ("sparse-" + std::to_string(size));
    std::ofstream(p).close();
    fs::resize_file(p, size);
    return p;
  }
  fs::path empty_wav() {
    // A complete header with an empty data chunk.
    const unsigned char header[44] = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                      16,  0,   0,   0,   1,  0, 1, 0, 0x80, 0x3e, 0, 0, 0, 0x7d, 0, 0,
                                      2,   0,   16,  0,   'd', 'a', 't', 'a', 0, 0, 0, 0};
    const fs::path p = files.path() / "vide.wav";
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(header), sizeof header);
    return p;
  }
};

TEST_F(FileImportTest, PathChecks) {
  fs::create_directories(files.path() / "dossier");
  const fs::path at_limit = sparse_file(kImportSizeLimitBytes);
  const fs::path over_limit = sparse_file(kImportSizeLimitBytes + 1);
  EXPECT_EQ(check_audio_path((files.path() / "dossier").string()), "Audio path is not a file");
  EXPECT_EQ(check_audio_path(""), "Audio file not found");
  EXPECT_EQ(check_audio_path((files.path() / "absent.wav").string()), "Audio file not found");
  EXPECT_EQ(check_audio_path(std::string("bad\0path", 8)), "Audio file not found");
  EXPECT_EQ(check_audio_path(at_limit.string()), std::nullopt);
  EXPECT_EQ(check_audio_path(over_limit.string()), "Audio file is larger than the 512 MB import limit");

  // Through the command: the same texts, no state change and no event.
  EXPECT_EQ(import(over_limit.string()).error(), "Audio file is larger than the 512 MB import limit");
  EXPECT_EQ(import("").error(), "Audio file not found");
  EXPECT_TRUE(app.framework.events().empty());
  EXPECT_EQ(status(), AppStatus::Idle);
  EXPECT_FALSE(app.call("transcribe_audio_file", Json::object()).resolved);  // the argument is required
}

TEST_F(FileImportTest, RefusedWhileADictationRecords) {
  const fs::path file = spoken_file();
  ASSERT_TRUE(answered_null("start_recording"));
  app.framework.clear_events();
  EXPECT_EQ(import(file.string()).error(), "Tavrin is already recording or transcribing");
  EXPECT_TRUE(app.framework.events().empty());
  EXPECT_EQ(status(), AppStatus::Recording);
  auto rt = runtime->lock();
  EXPECT_NE(rt->recorder, nullptr);
}

TEST_F(FileImportTest, SpokenFileBecomesTextWithItsRowsAndEvents) {
  const fs::path file = spoken_file();
  set_status(AppStatus::Error, "earlier failure");
  testing::Answer answer = import(file.string());
  ASSERT_TRUE(answer.resolved) << answer.json;
  const Json result = answer.value();
  std::vector<std::string> keys;
  for (auto it = result.begin(); it != result.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"text", "wordCount", "durationMs"}));
  const std::string text = result["text"].get<std::string>();
  EXPECT_NE(text.find("onjour le monde"), std::string::npos) << text;
  EXPECT_EQ(result["wordCount"], 3);

  EXPECT_EQ(event_names(), (std::vector<std::string>{"state-changed", "transcription-started", "state-changed",
                                                     "stats-updated", "transcription-done"}));
  EXPECT_EQ(states()[0]["status"], "transcribing");
  EXPECT_TRUE(states()[0]["errorMessage"].is_null());
  EXPECT_EQ(states()[1]["status"], "idle");
  EXPECT_EQ(states()[1]["lastTranscript"], text);
  EXPECT_EQ(payload_of("transcription-done"), text);
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM transcript_history"), 1);
  EXPECT_EQ(count_rows("SELECT duration_ms FROM transcript_history"), result["durationMs"].get<int64_t>());
  EXPECT_TRUE(app.keys->sends().empty());  // returned to the page, never pasted
  EXPECT_TRUE(app.media->calls().empty());
}

TEST_F(FileImportTest, ProcessingTimeRunsFromBeforeTheLockToTheEnd) {
  auto chain = [&](const FileTranscriptionInput&) -> Result<std::string> {
    app.time.set_now(app.time.now_ms() + 1234);
    return std::string("un deux");
  };
  auto result = transcribe_audio_file(app.app, runtime, spoken_file().string(), chain);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->duration_ms, 1234u);
  EXPECT_EQ(result->word_count, 2u);
}

TEST_F(FileImportTest, FileWithoutSamplesIsAnErrorClearedLater) {
  testing::Answer answer = import(empty_wav().string());
  EXPECT_EQ(answer.error(), "No audio samples recorded");
  EXPECT_EQ(states().back()["errorMessage"], "No audio samples recorded");
  EXPECT_EQ(payload_of("transcription-error"), "No audio samples recorded");
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM usage_events WHERE event_type = 'error'"), 1);
  app.time.advance(5s);
  EXPECT_EQ(status(), AppStatus::Idle);
}

TEST_F(FileImportTest, MissingModelGoesThroughTheErrorPath) {
  remove_model();
  const std::string text = import(spoken_file().string()).error();
  EXPECT_TRUE(text.starts_with("Model file not found: ")) << text;
  EXPECT_EQ(status(), AppStatus::Error);
}

TEST_F(FileImportTest, ChainThatThrowsGoesThroughTheErrorPath) {
  auto chain = [](const FileTranscriptionInput&) -> Result<std::string> { throw std::runtime_error("boom"); };
  auto result = transcribe_audio_file(app.app, runtime, spoken_file().string(), chain);
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(std::regex_match(result.error().display(), std::regex(R"(task \d+ panicked with message "boom")")));
  EXPECT_EQ(payload_of("transcription-error"), result.error().display());
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM usage_events WHERE event_type = 'error'"), 1);
  app.time.advance(5s);
  EXPECT_EQ(status(), AppStatus::Idle);
}

TEST_F(FileImportTest, SuccessLeavesAStatusSetByOthersButKeepsTheTranscript) {
  auto chain = [&](const FileTranscriptionInput&) -> Result<std::string> {
    set_status(AppStatus::Error, "set meanwhile");
    return std::string("texte");
  };
  auto result = transcribe_audio_file(app.app, runtime, spoken_file().string(), chain);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(status(), AppStatus::Error);
  EXPECT_EQ(states().back()["lastTranscript"], "texte");
  EXPECT_EQ(payload_of("transcription-done"), "texte");
}

}  // namespace
}  // namespace tavrin
