// Guards the GPU list the model recommendation asks for: the devices whisper.cpp itself loads on.
#include "transcription/gpu_devices.h"

#include <gtest/gtest.h>
#include <whisper.h>

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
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

// The GPU list program of this build.
std::filesystem::path list_program() { return std::filesystem::path(TAVRIN_BUILD_DIR) / "src" / "tavrin-gpu-list"; }

// Whatever the machine has (a GPU or none, a software renderer or not), the list names exactly
// the device that a model load with GPU use enabled picks first.
TEST(GpuDevicesTest, NamesTheDeviceTheEngineLoadsOn) {
  // A loaded machine may take more than the program's own limit to start it and its drivers; the
  // list must come from the program all the same.
  GgmlGpuDevices gpus(list_program(), std::chrono::seconds(60));
  const std::set<std::string> before = mapped_files();
  const std::vector<platform::GpuDevice> devices = gpus.list();
  // Read by the GPU list program: no driver or library was loaded here for it.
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

// A stand-in for the GPU list program whose answer is kept only when it is whole and the program
// ends well within the limit; every other answer gives the list read in this process, and a
// program that does not end in time is killed.
TEST(GpuDevicesTest, OnlyAWholeAnswerOfAProgramThatEndsIsKept) {
  using namespace std::string_literals;
  testing::TempDir dir;
  const std::vector<platform::GpuDevice> fake = {{"Vulkan7", "Stand-in GPU", true}, {"Vulkan8", "", false}};
  const std::string whole = "Vulkan7\0Stand-in GPU\0" "1\0Vulkan8\0\0" "0\0\n"s;
  const auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir.path() / name, std::ios::binary) << text;
  };
  write("whole", whole);
  write("cut", whole.substr(0, whole.size() - 1));
  write("bad-flag", "Vulkan7\0GPU\0yes\0\n"s);
  const std::vector<platform::GpuDevice> in_process = GgmlGpuDevices(list_program()).list();
  ASSERT_NE(in_process, fake);

  struct Case {
    const char* name;
    std::string script;  // empty: no program at all
    bool kept;
    bool hangs = false;  // waited on only for a short limit, then killed
  };
  const std::string pid_file = (dir.path() / "pid").string();
  const std::vector<Case> cases = {
      {"whole answer", "cat whole", true},
      {"whole answer, failed", "cat whole; exit 3", false},
      {"whole answer, killed", "cat whole; kill -9 $$", false},
      {"cut answer", "cat cut", false},
      {"unreadable flag", "cat bad-flag", false},
      {"no program", "", false},
      {"never answers", "echo $$ > " + pid_file + "; exec sleep 60", false, true},
      {"answers, never ends", "cat whole; exec >&-; echo $$ > " + pid_file + "; exec sleep 60", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto program = dir.path() / "program";
    std::filesystem::remove(program);
    std::filesystem::remove(pid_file);
    if (!c.script.empty()) {
      std::ofstream(program) << "#!/bin/sh\ncd '" << dir.path().string() << "' || exit 9\n" << c.script << "\n";
      ::chmod(program.c_str(), 0700);
    }
    // A program that ends is given time enough on a loaded machine; one that hangs, a short limit.
    GgmlGpuDevices gpus(program, c.hangs ? std::chrono::milliseconds(500) : std::chrono::milliseconds(30000));
    EXPECT_EQ(gpus.list(), c.kept ? fake : in_process);
    std::ifstream pid_in(pid_file);
    if (pid_t pid = 0; pid_in >> pid) {
      errno = 0;
      EXPECT_EQ(::kill(pid, 0), -1) << "the program still runs";
      EXPECT_EQ(errno, ESRCH);
    }
  }
}

}  // namespace
}  // namespace tavrin
