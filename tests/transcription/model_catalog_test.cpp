// Guards the model profiles, their installed state and the recommendation.
#include "transcription/model_catalog.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/fakes/fake_gpu_devices.h"
#include "support/test_basics.h"

namespace tavrin {
namespace {

using testing::TempDir;

constexpr const char* kLargeReason =
    "GPU backend detected with enough CPU headroom; large gives the best accuracy if latency is acceptable.";
constexpr const char* kMediumReason =
    "This machine has enough CPU cores for the balanced model without the heavier large model.";
constexpr const char* kSmallReason = "Small is the safest choice for fast dictation and lower memory use on this system.";

TEST(RecommendationTest, ByProcessorCountAndGpu) {
  struct Case {
    unsigned count;
    bool gpu;
    WhisperModelProfile profile;
    const char* reason;
  };
  const Case table[] = {
      {64, true, WhisperModelProfile::Large, kLargeReason},   {8, true, WhisperModelProfile::Large, kLargeReason},
      {64, false, WhisperModelProfile::Medium, kMediumReason}, {8, false, WhisperModelProfile::Medium, kMediumReason},
      {7, true, WhisperModelProfile::Medium, kMediumReason},   {6, false, WhisperModelProfile::Medium, kMediumReason},
      {5, true, WhisperModelProfile::Small, kSmallReason},     {1, false, WhisperModelProfile::Small, kSmallReason},
      {0, true, WhisperModelProfile::Small, kSmallReason},     {0, false, WhisperModelProfile::Small, kSmallReason},
  };
  for (const Case& c : table) {
    const auto [profile, reason] = recommend_for_machine(c.count, c.gpu);
    EXPECT_EQ(profile, c.profile) << c.count << (c.gpu ? " with a GPU" : " without");
    EXPECT_EQ(reason, c.reason) << c.count << (c.gpu ? " with a GPU" : " without");
  }
}

// The machine's own processor count with a GPU list of the test's choosing: large only when the
// list has a device, and the list is not asked for when the count rules large out anyway.
TEST(RecommendationTest, AsksTheDeviceListOnlyWhenLargeIsInQuestion) {
  const unsigned count = logical_processor_count();
  for (bool gpu : {true, false}) {
    platform::FakeGpuDevices gpus;
    if (gpu) gpus.set({{"Vulkan0", "Test GPU", false}});
    EXPECT_EQ(recommend_model_profile(&gpus), recommend_for_machine(count, gpu)) << gpu;
    EXPECT_EQ(gpus.asked(), count >= 8 ? 1 : 0);
    const auto options = build_model_options(WhisperModelProfile::Small, {}, &gpus);
    EXPECT_EQ(options.recommended_profile, to_text(recommend_for_machine(count, gpu).first));
    EXPECT_EQ(options.recommendation_reason, recommend_for_machine(count, gpu).second);
  }
  EXPECT_EQ(recommend_model_profile(nullptr), recommend_for_machine(count, false));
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
  auto options =
      build_model_options(WhisperModelProfile::Large, {.downloaded = models(), .resources = resources()}, nullptr);
  const auto [recommended, reason] = recommend_model_profile(nullptr);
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

}  // namespace
}  // namespace tavrin
