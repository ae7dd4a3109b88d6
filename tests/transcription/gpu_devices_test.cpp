// Guards the GPU list the model recommendation asks for: the devices whisper.cpp itself loads on.
#include "transcription/gpu_devices.h"

#include <gtest/gtest.h>
#include <whisper.h>

#include <fstream>
#include <mutex>
#include <set>
#include <string>

#include "support/test_basics.h"
#include "transcription/synthetic_model.h"

namespace tavrin {
namespace {

std::mutex log_mutex;
std::string engine_log;

void keep_log(ggml_log_level, const char* text, void*) {
  std::lock_guard lock(log_mutex);
  engine_log += text;
}

std::set<std::string> mapped_files() {
  std::set<std::string> out;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    const auto slash = line.find('/');
    if (slash != std::string::npos) out.insert(line.substr(slash));
  }
  return out;
}

// Whatever the machine has (a GPU or none, a software renderer or not), the list names exactly
// the device that a model load with GPU use enabled picks first.
TEST(GpuDevicesTest, NamesTheDeviceTheEngineLoadsOn) {
  GgmlGpuDevices gpus;
  const std::set<std::string> before = mapped_files();
  const std::vector<platform::GpuDevice> devices = gpus.list();
  // Read in a child process: no driver or library was loaded here for it.
  for (const auto& file : mapped_files()) EXPECT_TRUE(before.count(file)) << file << " was loaded for the list";
  EXPECT_EQ(gpus.list(), devices);  // asked again: the kept list
  for (const auto& device : devices) EXPECT_FALSE(device.name.empty());

  testing::TempDir dir;
  const auto model = dir.path() / "model.bin";
  testing::write_synthetic_model(model);
  whisper_log_set(keep_log, nullptr);
  whisper_context_params params = whisper_context_default_params();
  params.use_gpu = true;
  params.flash_attn = false;
  whisper_context* context = whisper_init_from_file_with_params(model.c_str(), params);
  whisper_log_set(nullptr, nullptr);
  ASSERT_NE(context, nullptr);
  whisper_free(context);

  std::lock_guard lock(log_mutex);
  if (devices.empty()) {
    EXPECT_NE(engine_log.find("no GPU found"), std::string::npos) << engine_log;
  } else {
    EXPECT_NE(engine_log.find("using " + devices.front().name + " backend"), std::string::npos) << engine_log;
  }
}

}  // namespace
}  // namespace tavrin
