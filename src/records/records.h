#pragma once
// The plain records of the data store. Reading and writing their outside forms (JSON, TOML,
// settings rows) lives beside the stores that own them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// The folders searched for a model file: the downloaded models first, then the resources.
struct ModelDirs {
  std::filesystem::path downloaded;  // the "models" folder of the data folder
  std::filesystem::path resources;   // the "models" folder of the application's resources
};

enum class HotkeyMode : uint8_t { Toggle, Ptt };
enum class InsertionMode : uint8_t { Direct, ClipboardOnly };
enum class SttBackend : uint8_t { WhisperLocal };
enum class WhisperModelProfile : uint8_t { Small, Medium, Large };
enum class OverlayVisibility : uint8_t { Always, DuringActivity };

const char* to_text(HotkeyMode v);
const char* to_text(InsertionMode v);
const char* to_text(SttBackend v);
const char* to_text(WhisperModelProfile v);
const char* to_text(OverlayVisibility v);

// Exact matches of the enumeration texts; nullopt for anything else.
std::optional<HotkeyMode> parse_hotkey_mode(std::string_view text);
std::optional<InsertionMode> parse_insertion_mode(std::string_view text);
std::optional<SttBackend> parse_stt_backend(std::string_view text);
std::optional<WhisperModelProfile> parse_whisper_model_profile(std::string_view text);
std::optional<OverlayVisibility> parse_overlay_visibility(std::string_view text);

// The vocabulary profiles in their order; any other text counts as "all" in the settings.
inline constexpr std::string_view kVocabularyProfiles[] = {"general", "tech",    "business", "marketing",
                                                           "sales",   "product", "all"};
bool is_vocabulary_profile(std::string_view text);

struct Settings {
  std::string hotkey = "cmdorctrl+shift+space";
  HotkeyMode hotkey_mode = HotkeyMode::Ptt;
  std::string language = "fr";
  std::string vocabulary_profile = "all";
  std::string microphone_id = "default";
  InsertionMode insertion_mode = InsertionMode::Direct;
  SttBackend stt_backend = SttBackend::WhisperLocal;
  WhisperModelProfile whisper_model_profile = WhisperModelProfile::Small;
  bool autostart = false;
  bool mute_system_audio_during_recording = false;
  uint64_t max_recording_secs = 60;
  uint64_t clipboard_restore_ms = 500;
  std::string app_language = "auto";
  OverlayVisibility overlay_visibility = OverlayVisibility::DuringActivity;

  bool operator==(const Settings&) const = default;
};

inline Settings default_settings() { return Settings{}; }

struct Transforms {
  bool remove_filler = false;
  bool auto_punctuation = true;
  bool capitalize_sentences = true;
  bool fix_spelling = false;
  bool format_numbers = false;

  bool operator==(const Transforms&) const = default;
};

struct Snippet {
  std::string id;
  std::string cue;
  std::vector<std::string> aliases;
  std::string content;
  std::string created_at;
  std::string updated_at;

  bool operator==(const Snippet&) const = default;
};

struct DictionaryEntry {
  std::string id;
  std::string phrase;
  std::string replacement;
  bool case_sensitive = false;
  std::string created_at;
  std::string updated_at;

  bool operator==(const DictionaryEntry&) const = default;
};

struct RecentTranscript {
  std::string id;
  std::string text;
  int64_t word_count = 0;
  int64_t duration_ms = 0;
  std::string created_at;

  bool operator==(const RecentTranscript&) const = default;
};

struct RecentError {
  std::string message;
  std::string created_at;
  bool operator==(const RecentError&) const = default;
};

struct WordsPerDay {
  std::string date;
  int64_t words = 0;
  bool operator==(const WordsPerDay&) const = default;
};

struct UsageStats {
  int64_t total_sessions = 0;
  int64_t total_words = 0;
  int64_t total_duration_ms = 0;
  std::vector<RecentError> recent_errors;
  std::vector<WordsPerDay> words_per_day;
  bool operator==(const UsageStats&) const = default;
};

}  // namespace tavrin
