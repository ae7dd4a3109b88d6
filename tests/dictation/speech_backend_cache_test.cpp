// Guards the speech backend cache of the runtime and the start-up preload.
#include "dictation/speech_backend_cache.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <thread>

#include "support/test_support.h"

namespace tavrin {
namespace {

using testing::CapturedLog;
using testing::TempDir;

// --- the cache --------------------------------------------------------------------------

class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = CapturedLog::install();
    AppRuntime initial;
    initial.model_dirs = {.downloaded = dir_.path() / "data", .resources = dir_.path() / "res"};
    std::filesystem::create_directories(initial.model_dirs.downloaded);
    std::filesystem::create_directories(initial.model_dirs.resources);
    runtime_ = fake_.make_runtime(std::move(initial));
  }
  void TearDown() override { log_->uninstall(); }

  void put(int folder, const char* name) {
    const ModelDirs dirs = runtime_->lock()->model_dirs;
    std::ofstream((folder == 0 ? dirs.downloaded : dirs.resources) / name) << "x";
  }

  // A loader that records its paths and hands out empty backends.
  BackendLoader recording_loader() {
    return [this](const std::string& path) -> Result<std::shared_ptr<WhisperBackend>> {
      std::lock_guard lock(mutex_);
      paths_.push_back(path);
      return std::make_shared<WhisperBackend>(nullptr);
    };
  }

  std::shared_ptr<CapturedLog> log_;
  TempDir dir_;
  testing::FakeApp fake_;
  RuntimeHandle runtime_;
  std::mutex mutex_;
  std::vector<std::string> paths_;
};

TEST_F(CacheTest, LoadsOnceAndReturnsTheCachedBackendWithoutLookingAgain) {
  put(0, "ggml-base.bin");
  auto first = get_whisper_backend(fake_.tasks, *runtime_, recording_loader());
  ASSERT_TRUE(first.ok());
  std::filesystem::remove_all(dir_.path() / "data");
  auto second = get_whisper_backend(fake_.tasks, *runtime_, recording_loader());
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(first.value(), second.value());
  EXPECT_EQ(paths_.size(), 1u);
  auto rt = runtime_->lock();
  EXPECT_EQ(rt->speech_backend, first.value());
  EXPECT_EQ(rt->speech_backend_profile, WhisperModelProfile::Small);
}

TEST_F(CacheTest, PrefersTheDataFolderThenTheResourceFolder) {
  put(0, "ggml-base.bin");
  put(1, "ggml-base.bin");
  put(1, "ggml-small.bin");
  ASSERT_TRUE(get_whisper_backend(fake_.tasks, *runtime_, recording_loader()).ok());
  {
    auto rt = runtime_->lock();
    rt->speech_backend.reset();
    rt->settings.whisper_model_profile = WhisperModelProfile::Medium;
  }
  ASSERT_TRUE(get_whisper_backend(fake_.tasks, *runtime_, recording_loader()).ok());
  EXPECT_EQ(paths_, (std::vector<std::string>{(dir_.path() / "data" / "ggml-base.bin").string(),
                                              (dir_.path() / "res" / "ggml-small.bin").string()}));
}

TEST_F(CacheTest, MissingModelReportsTheResourcePathAndLeavesTheCacheEmpty) {
  auto result = get_whisper_backend(fake_.tasks, *runtime_);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().display(),
            "Model file not found: " + (dir_.path() / "res" / "ggml-base.bin").string());
  EXPECT_EQ(runtime_->lock()->speech_backend, nullptr);
  put(1, "ggml-base.bin");
  EXPECT_TRUE(get_whisper_backend(fake_.tasks, *runtime_, recording_loader()).ok());  // tries again
}

TEST_F(CacheTest, AFailedLoadJobIsATaskJoinError) {
  auto result = get_whisper_backend(fake_.tasks, *runtime_, [](const std::string&) -> Result<std::shared_ptr<WhisperBackend>> {
    throw std::runtime_error("boom");
  });
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), ErrorKind::TaskJoin);
  EXPECT_NE(result.error().text().find("panicked with message \"boom\""), std::string::npos);
  EXPECT_EQ(runtime_->lock()->speech_backend, nullptr);
}

// The cache can hold the old profile's backend once the profile has changed: a load that read the
// old profile while a change was being saved, before the change reached the runtime.
TEST_F(CacheTest, ABackendCachedForAnotherProfileIsLoadedAgainForTheActiveOne) {
  auto first = get_whisper_backend(fake_.tasks, *runtime_, recording_loader());
  ASSERT_TRUE(first.ok());
  runtime_->lock()->settings.whisper_model_profile = WhisperModelProfile::Medium;  // the cache not dropped
  std::weak_ptr<WhisperBackend> old = first.value();
  first = AppError::other("released");
  auto second = get_whisper_backend(fake_.tasks, *runtime_, recording_loader());
  ASSERT_TRUE(second.ok());
  ASSERT_EQ(paths_.size(), 2u);
  EXPECT_EQ(paths_[1], (dir_.path() / "res" / "ggml-small.bin").string());
  EXPECT_TRUE(old.expired());
  auto rt = runtime_->lock();
  EXPECT_EQ(rt->speech_backend, second.value());
  EXPECT_EQ(rt->speech_backend_profile, WhisperModelProfile::Medium);
}

// A loader that holds every load until the test lets it finish.
struct GatedLoader {
  std::mutex mutex;
  std::condition_variable cv;
  int started = 0;
  bool open = false;
  std::vector<std::string> paths;
  std::vector<std::weak_ptr<WhisperBackend>> made;

  Result<std::shared_ptr<WhisperBackend>> load(const std::string& path) {
    std::unique_lock lock(mutex);
    paths.push_back(path);
    ++started;
    cv.notify_all();
    cv.wait(lock, [&] { return open; });
    auto backend = std::make_shared<WhisperBackend>(nullptr);
    made.push_back(backend);
    return backend;
  }
  void wait_started(int n) {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return started >= n; });
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    cv.notify_all();
  }
};

TEST_F(CacheTest, ProfileChangeDuringALoadRetriesForTheNewProfile) {
  put(0, "ggml-base.bin");
  put(0, "ggml-small.bin");
  GatedLoader gate;
  auto call = std::async(std::launch::async, [&] {
    return get_whisper_backend(fake_.tasks, *runtime_, [&](const std::string& p) { return gate.load(p); });
  });
  gate.wait_started(1);
  runtime_->lock()->settings.whisper_model_profile = WhisperModelProfile::Medium;
  gate.release();
  auto result = call.get();
  ASSERT_TRUE(result.ok());
  ASSERT_EQ(gate.paths.size(), 2u);
  EXPECT_EQ(gate.paths[1], (dir_.path() / "data" / "ggml-small.bin").string());
  EXPECT_EQ(log_->count("Whisper profile changed while backend was loading; retrying"), 1);
  EXPECT_TRUE(gate.made[0].expired());  // the small model is not kept
  auto rt = runtime_->lock();
  EXPECT_EQ(rt->speech_backend, result.value());
  EXPECT_EQ(rt->speech_backend_profile, WhisperModelProfile::Medium);
}

TEST_F(CacheTest, ConcurrentLoadsShareTheFirstStoredBackend) {
  put(0, "ggml-base.bin");
  GatedLoader gate;
  auto loader = [&](const std::string& p) { return gate.load(p); };
  auto a = std::async(std::launch::async, [&] { return get_whisper_backend(fake_.tasks, *runtime_, loader); });
  auto b = std::async(std::launch::async, [&] { return get_whisper_backend(fake_.tasks, *runtime_, loader); });
  gate.wait_started(2);
  gate.release();
  auto ra = a.get();
  auto rb = b.get();
  ASSERT_TRUE(ra.ok() && rb.ok());
  EXPECT_EQ(ra.value(), rb.value());
  EXPECT_EQ(runtime_->lock()->speech_backend, ra.value());
  int alive = 0;
  for (auto& w : gate.made) alive += w.expired() ? 0 : 1;
  EXPECT_EQ(alive, 1);  // the losing load's model is freed
}

TEST_F(CacheTest, PreloadLogsItsOutcome) {
  preload_whisper_backend(fake_.app, runtime_, recording_loader());
  fake_.tasks.wait_idle();
  EXPECT_TRUE(log_->contains("Preloading Whisper backend"));
  EXPECT_TRUE(log_->contains("Whisper backend preloaded"));
  EXPECT_NE(runtime_->lock()->speech_backend, nullptr);

  runtime_->lock()->speech_backend.reset();
  preload_whisper_backend(fake_.app, runtime_);
  fake_.tasks.wait_idle();
  EXPECT_TRUE(log_->contains("Whisper backend preload failed: Model file not found: " +
                             (dir_.path() / "res" / "ggml-base.bin").string()));
  auto rt = runtime_->lock();
  EXPECT_EQ(rt->speech_backend, nullptr);
  EXPECT_EQ(rt->state.status, AppStatus::Idle);
}

}  // namespace
}  // namespace tavrin
