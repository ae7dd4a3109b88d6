// Guards the onboarding state and its completion.
#include "usecases/onboarding.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "save_window_hook.h"

#include "storage/database.h"
#include "storage/settings_store.h"
#include "support/test_support.h"
#include "transcription/model_catalog.h"
#include "transcription/whisper_backend.h"
#include "usecases/storage_commands.h"

namespace tavrin {
namespace {

using testing::TempDir;

class OnboardingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    register_onboarding_commands(fake_.dispatcher);
    auto db = open_database(":memory:");
    ASSERT_TRUE(db.ok());
    db_ = db.value();
    AppRuntime initial;
    initial.db = db_;
    initial.model_dirs = {.downloaded = dir_.path() / "data", .resources = dir_.path() / "res"};
    std::filesystem::create_directories(initial.model_dirs.downloaded);
    std::filesystem::create_directories(initial.model_dirs.resources);
    runtime_ = fake_.make_runtime(std::move(initial));
  }

  void put(int folder, WhisperModelProfile profile) {
    std::ofstream(dir_.path() / (folder == 0 ? "data" : "res") / std::string(model_file_name(profile))) << "x";
  }
  void set_row(const char* value) { ASSERT_TRUE(set_setting(*db_, "onboarding_complete", value, "2024-01-01T00:00:00Z").ok()); }
  Json state() {
    auto answer = fake_.call("get_onboarding_state");
    EXPECT_TRUE(answer.resolved);
    return answer.value();
  }
  std::string recommended() { return to_text(recommend_model_profile(nullptr).first); }

  TempDir dir_;
  testing::FakeApp fake_;
  std::shared_ptr<Database> db_;
  RuntimeHandle runtime_;
};

TEST_F(OnboardingTest, StateNeedsTheRowAndTheActiveModel) {
  EXPECT_EQ(to_json_text(state()), R"({"completed":false,"hasInstalledModel":false,"activeProfile":"small",)"
                                   R"("recommendedProfile":")" + recommended() + R"("})");
  put(0, WhisperModelProfile::Small);
  EXPECT_EQ(state()["hasInstalledModel"], true);
  EXPECT_EQ(state()["completed"], false);
  set_row("true");
  EXPECT_EQ(state()["completed"], true);
  std::filesystem::remove(dir_.path() / "data" / "ggml-base.bin");
  EXPECT_EQ(state()["completed"], false);
  EXPECT_EQ(state()["hasInstalledModel"], false);
  put(1, WhisperModelProfile::Small);  // back, in the resource folder
  EXPECT_EQ(state()["completed"], true);
  for (const char* other : {"True", "true ", "1"}) {
    set_row(other);
    EXPECT_EQ(state()["completed"], false) << other;
  }
}

TEST_F(OnboardingTest, CompletionRejectsUnknownOrMissingProfilesAndChangesNothing) {
  auto before = runtime_->lock()->settings;
  auto unknown = fake_.call("complete_onboarding", {{"profile", "Medium"}});
  EXPECT_FALSE(unknown.resolved);
  EXPECT_EQ(unknown.error(), "Unknown transcription model profile: Medium");
  EXPECT_EQ(fake_.call("complete_onboarding", {{"profile", " small"}}).error(),
            "Unknown transcription model profile:  small");
  EXPECT_EQ(fake_.call("complete_onboarding", {{"profile", "medium"}}).error(),
            "Transcription model is not installed yet.");
  EXPECT_EQ(runtime_->lock()->settings, before);
  EXPECT_EQ(get_setting(*db_, "onboarding_complete"), std::nullopt);
  EXPECT_TRUE(fake_.framework.events_named("settings-updated").empty());
  EXPECT_FALSE(fake_.call("complete_onboarding").resolved);  // no profile argument
}

TEST_F(OnboardingTest, CompletionSavesTheProfileMarksTheRowAndAnnounces) {
  put(1, WhisperModelProfile::Medium);  // only in the resource folder
  runtime_->lock()->speech_backend = std::make_shared<WhisperBackend>(nullptr);
  runtime_->lock()->speech_backend_profile = WhisperModelProfile::Small;
  auto answer = fake_.call("complete_onboarding", {{"profile", "medium"}});
  ASSERT_TRUE(answer.resolved) << answer.json;
  EXPECT_EQ(to_json_text(answer.value()), R"({"completed":true,"hasInstalledModel":true,"activeProfile":"medium",)"
                                          R"("recommendedProfile":")" + recommended() + R"("})");
  {
    auto rt = runtime_->lock();
    EXPECT_EQ(rt->settings.whisper_model_profile, WhisperModelProfile::Medium);
    EXPECT_EQ(rt->speech_backend, nullptr);
    EXPECT_EQ(rt->speech_backend_profile, std::nullopt);
  }
  EXPECT_EQ(get_setting(*db_, "whisper_model_profile"), "medium");
  EXPECT_EQ(get_setting(*db_, "onboarding_complete"), "true");
  auto events = fake_.framework.events_named("settings-updated");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(Json::parse(events[0].payload)["whisperModelProfile"], "medium");
  EXPECT_EQ(state()["completed"], true);

  // Again with the same profile: saved and announced again, the cached backend kept.
  auto cached = std::make_shared<WhisperBackend>(nullptr);
  runtime_->lock()->speech_backend = cached;
  ASSERT_TRUE(fake_.call("complete_onboarding", {{"profile", "medium"}}).resolved);
  EXPECT_EQ(runtime_->lock()->speech_backend, cached);
  EXPECT_EQ(fake_.framework.events_named("settings-updated").size(), 2u);
}

// The completion saves a record read from the runtime with the runtime lock released: an
// update_settings saved meanwhile would be overwritten, in the file and in memory. The settings-
// change lock that update_settings takes is held through that window.
TEST_F(OnboardingTest, CompletionHoldsTheSettingsChangeLockThroughItsSave) {
  put(0, WhisperModelProfile::Medium);
  std::optional<bool> change_possible;
  testing::SaveWindowHook hook(*db_, [&] {
    std::thread other([&] {
      std::unique_lock<std::mutex> change(settings_changes(), std::try_to_lock);
      change_possible = change.owns_lock();
    });
    other.join();
  });
  ASSERT_TRUE(fake_.call("complete_onboarding", {{"profile", "medium"}}).resolved);
  ASSERT_EQ(hook.runs(), 1);
  ASSERT_TRUE(change_possible.has_value());
  EXPECT_FALSE(*change_possible);
}

TEST_F(OnboardingTest, AFailedWriteRejectsWithTheDatabaseTextAndKeepsTheSettings) {
  put(0, WhisperModelProfile::Large);
  ASSERT_EQ(sqlite3_exec(db_->handle(), "DROP TABLE settings", nullptr, nullptr, nullptr), SQLITE_OK);
  auto answer = fake_.call("complete_onboarding", {{"profile", "large"}});
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.error().rfind("Database error: ", 0), 0u) << answer.error();
  EXPECT_EQ(runtime_->lock()->settings.whisper_model_profile, WhisperModelProfile::Small);
  EXPECT_TRUE(fake_.framework.events_named("settings-updated").empty());
}

}  // namespace
}  // namespace tavrin
