// Guards the speech model loader: refused paths, the synthetic model, the CPU fallback.
#include "transcription/whisper_backend.h"

#include <gtest/gtest.h>
#include <whisper.h>

#include <fstream>

#include "support/test_basics.h"
#include "synthetic_model.h"

namespace tavrin {
namespace {

using testing::CapturedLog;
using testing::TempDir;

void quiet_whisper() {
  whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
}

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quiet_whisper();
    log_ = CapturedLog::install();
  }
  void TearDown() override { log_->uninstall(); }
  std::shared_ptr<CapturedLog> log_;
  TempDir dir_;
};

TEST_F(LoaderTest, RefusesEmptyAndMissingPathsAndFilesThatAreNoModel) {
  auto empty = load_whisper_backend("");
  EXPECT_EQ(empty.error().display(), "Model file not found: (vide — configurez model_path dans les paramètres)");
  const auto missing = (dir_.path() / "ggml-base.bin").string();
  EXPECT_EQ(load_whisper_backend(missing).error().display(), "Model file not found: " + missing);

  std::ofstream(dir_.path() / "junk.bin") << "this is not a model";
  for (const auto& path : {dir_.path() / "junk.bin", dir_.path()}) {  // a folder passes the existence test
    auto bad = load_whisper_backend(path.string());
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().display(), "Whisper context error: Failed to create a new whisper context.");
  }
}

TEST_F(LoaderTest, LoadsTheSyntheticModelWithTheGpuRequested) {
  const auto path = (dir_.path() / "model.bin").string();
  testing::write_synthetic_model(path);
  auto loaded = load_whisper_backend(path);
  ASSERT_TRUE(loaded.ok()) << loaded.error().display();
  EXPECT_NE(loaded.value()->context(), nullptr);
  EXPECT_TRUE(log_->contains("Loading Whisper model from " + path + " (preferred_backend: vulkan)"));
  EXPECT_TRUE(log_->contains("Whisper model loaded successfully (backend: vulkan)"));
}

TEST_F(LoaderTest, FallsBackToTheCpuWhenTheGpuAttemptFails) {
  const auto path = (dir_.path() / "model.bin").string();
  testing::write_synthetic_model(path);
  std::vector<bool> attempts;
  auto factory = [&](const std::string& p, const whisper_context_params& params) -> whisper_context* {
    attempts.push_back(params.use_gpu);
    EXPECT_FALSE(params.flash_attn);
    if (params.use_gpu) return nullptr;
    return create_whisper_context(p, params);
  };
  for (int round = 0; round < 2; ++round) {  // nothing remembers the failure
    auto loaded = load_whisper_backend(path, factory);
    ASSERT_TRUE(loaded.ok());
  }
  EXPECT_EQ(attempts, (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(log_->count("Whisper vulkan backend failed, falling back to CPU: Failed to create a new whisper context."), 2);
  EXPECT_EQ(log_->count("Whisper model loaded successfully (backend: cpu)"), 2);
}

}  // namespace
}  // namespace tavrin
