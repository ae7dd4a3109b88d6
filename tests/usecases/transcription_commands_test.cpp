// Guards the speech engine's commands: the model options and the download command's answers.
#include "usecases/transcription_commands.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/fakes/fake_gpu_devices.h"
#include "support/test_support.h"
#include "transcription/model_catalog.h"

namespace tavrin {
namespace {

using testing::TempDir;

class TranscriptionCommands : public ::testing::Test {
 protected:
  std::filesystem::path models() { return dir_.path() / "models"; }
  std::filesystem::path resources() { return dir_.path() / "res" / "models"; }
  TempDir dir_;
  testing::FakeApp fake;

  // The commands over a runtime whose chosen model is the medium one.
  void SetUp() override {
    register_transcription_commands(fake.dispatcher);
    AppRuntime initial;
    initial.settings.whisper_model_profile = WhisperModelProfile::Medium;
    initial.model_dirs = {.downloaded = models(), .resources = resources()};
    fake.make_runtime(std::move(initial));
  }
};

TEST_F(TranscriptionCommands, OptionsCommandUsesTheSettingsProfileAndNeverRejects) {
  auto answer = fake.call("get_whisper_model_options");
  ASSERT_TRUE(answer.resolved) << answer.json;
  EXPECT_EQ(answer.value()["activeProfile"], "medium");
  EXPECT_EQ(answer.value()["options"][1]["available"], false);

  // The recommendation follows the platform's GPU list: none in the bundle, an empty one, a GPU.
  const unsigned count = logical_processor_count();
  EXPECT_EQ(answer.value()["recommendedProfile"], to_text(recommend_for_machine(count, false).first));
  auto gpus = std::make_shared<platform::FakeGpuDevices>();
  fake.app.platform().gpu_devices = gpus;
  for (bool gpu : {false, true}) {
    if (gpu) gpus->set({{"Vulkan0", "Integrated test GPU", true}});
    auto with = fake.call("get_whisper_model_options");
    ASSERT_TRUE(with.resolved) << with.json;
    EXPECT_EQ(with.value()["recommendedProfile"], to_text(recommend_for_machine(count, gpu).first)) << gpu;
    EXPECT_EQ(with.value()["recommendationReason"], recommend_for_machine(count, gpu).second) << gpu;
  }
}

TEST_F(TranscriptionCommands, DownloadAnswersForAnInstalledModelAndRejectsUnknownProfiles) {
  std::filesystem::create_directories(models());
  std::ofstream(models() / "ggml-small.bin") << "x";
  auto answer = fake.call("download_whisper_model", {{"profile", "medium"}});
  ASSERT_TRUE(answer.resolved) << answer.json;
  EXPECT_EQ(answer.value()["options"][1]["available"], true);
  EXPECT_EQ(fake.call("download_whisper_model", {{"profile", "Large"}}).error(),
            "Unknown Whisper model profile: Large");
  EXPECT_FALSE(fake.call("download_whisper_model", {{"profile", 3}}).resolved);
  EXPECT_TRUE(fake.framework.events_named(kDownloadProgressEvent).empty());
}

}  // namespace
}  // namespace tavrin
