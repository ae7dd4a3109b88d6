#pragma once
// The three speech model profiles: their files, where they come from, where an installed file is
// looked for, which profile suits this machine, and the options record the pages show.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "platform/gpu_devices.h"
#include "records/records.h"

namespace tavrin {

struct ModelProfileInfo {
  WhisperModelProfile profile;
  std::string_view file_name;
  std::string_view download_url;
  uint64_t expected_size;
  std::string_view expected_sha256;  // 64 lower-case hexadecimal digits
  std::string_view description;
};

inline constexpr WhisperModelProfile kAllProfiles[] = {WhisperModelProfile::Small, WhisperModelProfile::Medium,
                                                       WhisperModelProfile::Large};

// The built-in table row of a profile.
const ModelProfileInfo& model_profile_info(WhisperModelProfile profile);
std::string_view model_file_name(WhisperModelProfile profile);

// Whether the file system gives metadata for the path (any kind of entry; links are followed).
bool path_has_metadata(const std::filesystem::path& path);

// Whether a file-system entry of the profile's file name exists in the downloaded-models folder,
// or else in the resource models folder. Any failure of the query counts as absent.
bool is_model_installed(const ModelDirs& dirs, WhisperModelProfile profile);

// The model path of a profile: the downloaded-models folder when an entry exists there, the
// resource models folder otherwise.
std::filesystem::path resolve_model_path(const ModelDirs& model_dirs, WhisperModelProfile profile);

// The recommendation for a machine with this logical processor count (0: unavailable), with or
// without a GPU the speech engine can use: large needs both the GPU and 8 processors; otherwise
// the count chooses between medium and small.
std::pair<WhisperModelProfile, std::string> recommend_for_machine(unsigned processor_count, bool has_gpu);
// The recommendation for this machine; reads the processor count on every call and asks
// `gpus` (none: no GPU) only when the count is high enough for large to be in question.
std::pair<WhisperModelProfile, std::string> recommend_model_profile(platform::GpuDevices* gpus);
// The logical processor count the system reports (0 when unavailable).
unsigned logical_processor_count();

struct WhisperModelOption {
  std::string profile;
  std::string filename;
  bool available = false;
  std::string status;
  bool recommended = false;
  std::string note;
};

struct WhisperModelOptions {
  std::string active_profile;
  std::string recommended_profile;
  std::string recommendation_reason;
  std::vector<WhisperModelOption> options;
};

Json to_json(const WhisperModelOption& option);
Json to_json(const WhisperModelOptions& options);

WhisperModelOptions build_model_options(WhisperModelProfile active, const ModelDirs& dirs,
                                        platform::GpuDevices* gpus);
// The same with a recommendation made beforehand: the commands make it before they take the
// runtime lock, since the first look at the GPUs in a process can take a good part of a second.
WhisperModelOptions build_model_options(WhisperModelProfile active, const ModelDirs& dirs,
                                        std::pair<WhisperModelProfile, std::string> recommendation);

}  // namespace tavrin
