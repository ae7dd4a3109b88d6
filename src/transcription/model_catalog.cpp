// The model profiles' table, the installed-file lookup and the model options.
#include "transcription/model_catalog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace tavrin {

namespace {

constexpr ModelProfileInfo kModelTable[] = {
    {WhisperModelProfile::Small, "ggml-base.bin",
     "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-base.bin?download=true", 147951465,
     "60ed5bc3dd14eea856493d334349b405782ddcaf0028d4b5df4088345fba2efe",
     "Fastest startup and lowest memory use. Best for short dictation and older machines."},
    {WhisperModelProfile::Medium, "ggml-small.bin",
     "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-small.bin?download=true", 487601967,
     "1be3a9b2063867b937e64e2ec7483364a79917e157fa98c5d94b5c1fffea987b",
     "Better accuracy than small, with moderate latency. Best for recent CPUs or light GPU builds."},
    {WhisperModelProfile::Large, "ggml-large-v3-turbo-q5_0.bin",
     "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-large-v3-turbo-q5_0.bin?download=true",
     574041195, "394221709cd5ad1f40c46e6031ca61bce88931e6e088c188294c6d5a55ffa7e2",
     "Highest accuracy option. Best with Vulkan/Metal GPU acceleration and enough memory; slower on CPU."},
};

constexpr const char* kNotBundled = "Model file is not bundled on this installation.";

}  // namespace

bool path_has_metadata(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

const ModelProfileInfo& model_profile_info(WhisperModelProfile profile) {
  return kModelTable[static_cast<int>(profile)];
}

std::string_view model_file_name(WhisperModelProfile profile) { return model_profile_info(profile).file_name; }

bool is_model_installed(const ModelDirs& dirs, WhisperModelProfile profile) {
  const auto name = std::string(model_file_name(profile));
  if (path_has_metadata(dirs.downloaded / name)) return true;
  return path_has_metadata(dirs.resources / name);
}

namespace {
constexpr unsigned kLargeProcessorCount = 8;
}  // namespace

std::pair<WhisperModelProfile, std::string> recommend_for_machine(unsigned count, bool has_gpu) {
  if (has_gpu && count >= kLargeProcessorCount)
    return {WhisperModelProfile::Large,
            "GPU backend detected with enough CPU headroom; large gives the best accuracy if latency is acceptable."};
  if (count >= 6)
    return {WhisperModelProfile::Medium,
            "This machine has enough CPU cores for the balanced model without the heavier large model."};
  return {WhisperModelProfile::Small,
          "Small is the safest choice for fast dictation and lower memory use on this system."};
}

unsigned logical_processor_count() {
  long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? static_cast<unsigned>(count) : 0;
}

std::pair<WhisperModelProfile, std::string> recommend_model_profile(platform::GpuDevices* gpus) {
  const unsigned count = logical_processor_count();
  const bool has_gpu = count >= kLargeProcessorCount && gpus != nullptr && !gpus->list().empty();
  return recommend_for_machine(count, has_gpu);
}

Json to_json(const WhisperModelOption& o) {
  Json j = Json::object();
  j["profile"] = o.profile;
  j["filename"] = o.filename;
  j["available"] = o.available;
  j["status"] = o.status;
  j["recommended"] = o.recommended;
  j["note"] = o.note;
  return j;
}

Json to_json(const WhisperModelOptions& o) {
  Json j = Json::object();
  j["activeProfile"] = o.active_profile;
  j["recommendedProfile"] = o.recommended_profile;
  j["recommendationReason"] = o.recommendation_reason;
  Json list = Json::array();
  for (const auto& option : o.options) list.push_back(to_json(option));
  j["options"] = std::move(list);
  return j;
}

WhisperModelOptions build_model_options(WhisperModelProfile active, const ModelDirs& dirs, platform::GpuDevices* gpus) {
  return build_model_options(active, dirs, recommend_model_profile(gpus));
}

WhisperModelOptions build_model_options(WhisperModelProfile active, const ModelDirs& dirs,
                                        std::pair<WhisperModelProfile, std::string> recommendation) {
  auto& [recommended, reason] = recommendation;
  WhisperModelOptions out;
  for (auto profile : kAllProfiles) {
    const auto& info = model_profile_info(profile);
    WhisperModelOption option;
    option.profile = to_text(profile);
    option.filename = std::string(info.file_name);
    option.available = is_model_installed(dirs, profile);
    option.status = option.available ? "installed" : "missing";
    option.recommended = profile == recommended;
    option.note = std::string(info.description);
    if (!option.available) option.note += std::string(" ") + kNotBundled;
    out.options.push_back(std::move(option));
  }
  out.active_profile = to_text(active);
  out.recommended_profile = to_text(recommended);
  out.recommendation_reason = std::move(reason);
  return out;
}

std::filesystem::path resolve_model_path(const ModelDirs& model_dirs, WhisperModelProfile profile) {
  const std::string name(model_file_name(profile));
  auto downloaded = model_dirs.downloaded / name;
  if (path_has_metadata(downloaded)) return downloaded;
  return model_dirs.resources / name;
}

}  // namespace tavrin
