// Guards the model profiles, their installed state and the recommendation.
#include "transcription/model_catalog.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/test_support.h"
#include "transcription/transcription_commands.h"

namespace tavrin {
namespace {

using testing::TempDir;

TEST(RecommendationTest, ByLogicalProcessorCount) {
  const std::pair<unsigned, WhisperModelProfile> table[] = {
      {64, WhisperModelProfile::Large}, {8, WhisperModelProfile::Large},  {7, WhisperModelProfile::Medium},
      {6, WhisperModelProfile::Medium}, {5, WhisperModelProfile::Small},  {1, WhisperModelProfile::Small},
      {0, WhisperModelProfile::Small},
  };
  for (auto [count, expected] : table) EXPECT_EQ(recommend_for_processor_count(count).first, expected) << count;
  EXPECT_EQ(recommend_for_processor_count(8).second,
            "GPU backend detected with enough CPU headroom; large gives the best accuracy if latency is acceptable.");
  EXPECT_EQ(recommend_for_processor_count(6).second,
            "This machine has enough CPU cores for the balanced model without the heavier large model.");
  EXPECT_EQ(recommend_for_processor_count(0).second,
            "Small is the safest choice for fast dictation and lower memory use on this system.");
}

class InstalledTest : public ::testing::Test {
 protected:
  std::filesystem::path models() { return dir_.path() / "models"; }
  std::filesystem::path resources() { return dir_.path() / "res" / "models"; }
  void put(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "x";
  }
  bool installed(WhisperModelProfile p) { return is_model_installed({.downloaded = models(), .resources = resources()}, p); }
  TempDir dir_;
};

TEST_F(InstalledTest, EitherFolderAnyEntryButNotAPartialDownload) {
  EXPECT_FALSE(installed(WhisperModelProfile::Small));  // neither folder exists
  put(models() / "ggml-base.bin.download");
  EXPECT_FALSE(installed(WhisperModelProfile::Small));
  put(models() / "ggml-base.bin");  // one byte: the size is not checked
  EXPECT_TRUE(installed(WhisperModelProfile::Small));
  put(resources() / "ggml-small.bin");
  EXPECT_TRUE(installed(WhisperModelProfile::Medium));
  std::filesystem::create_directories(models() / "ggml-large-v3-turbo-q5_0.bin");
  EXPECT_TRUE(installed(WhisperModelProfile::Large));
}

TEST_F(InstalledTest, OptionsRecordAndItsJson) {
  put(resources() / "ggml-small.bin");
  auto options = build_model_options(WhisperModelProfile::Large, {.downloaded = models(), .resources = resources()});
  const auto [recommended, reason] = recommend_model_profile();
  Json j = to_json(options);
  EXPECT_EQ(j["activeProfile"], "large");
  EXPECT_EQ(j["recommendedProfile"], to_text(recommended));
  EXPECT_EQ(j["recommendationReason"], reason);
  ASSERT_EQ(j["options"].size(), 3u);
  int recommended_count = 0;
  for (const auto& o : j["options"]) recommended_count += o["recommended"].get<bool>() ? 1 : 0;
  EXPECT_EQ(recommended_count, 1);
  EXPECT_EQ(to_json_text(j["options"][0]),
            R"({"profile":"small","filename":"ggml-base.bin","available":false,"status":"missing","recommended":)" +
                std::string(recommended == WhisperModelProfile::Small ? "true" : "false") +
                R"(,"note":"Fastest startup and lowest memory use. Best for short dictation and older machines. )"
                R"(Model file is not bundled on this installation."})");
  EXPECT_EQ(j["options"][1]["status"], "installed");
  EXPECT_EQ(j["options"][1]["note"],
            "Better accuracy than small, with moderate latency. Best for recent CPUs or light GPU builds.");
  EXPECT_EQ(j["options"][2]["filename"], "ggml-large-v3-turbo-q5_0.bin");
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"activeProfile", "recommendedProfile", "recommendationReason", "options"}));
}

TEST_F(InstalledTest, OptionsCommandUsesTheSettingsProfileAndNeverRejects) {
  testing::FakeApp fake;
  register_transcription_commands(fake.dispatcher);
  AppRuntime initial;
  initial.settings.whisper_model_profile = WhisperModelProfile::Medium;
  initial.model_dirs = {.downloaded = models(), .resources = resources()};
  fake.make_runtime(std::move(initial));
  auto answer = fake.call("get_whisper_model_options");
  ASSERT_TRUE(answer.resolved) << answer.json;
  EXPECT_EQ(answer.value()["activeProfile"], "medium");
  EXPECT_EQ(answer.value()["options"][1]["available"], false);
}

}  // namespace
}  // namespace tavrin
