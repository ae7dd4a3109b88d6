// The enumeration texts of the data store's records.
#include "records/records.h"

#include <algorithm>

namespace tavrin {

namespace {
template <class E, size_t N>
std::optional<E> parse_enum(std::string_view text, const char* const (&names)[N]) {
  for (size_t i = 0; i < N; ++i) {
    if (text == names[i]) return static_cast<E>(i);
  }
  return std::nullopt;
}

constexpr const char* kHotkeyModes[] = {"toggle", "ptt"};
constexpr const char* kInsertionModes[] = {"direct", "clipboard_only"};
constexpr const char* kSttBackends[] = {"whisper_local"};
constexpr const char* kProfiles[] = {"small", "medium", "large"};
constexpr const char* kOverlay[] = {"always", "during_activity"};
}  // namespace

const char* to_text(HotkeyMode v) { return kHotkeyModes[static_cast<int>(v)]; }
const char* to_text(InsertionMode v) { return kInsertionModes[static_cast<int>(v)]; }
const char* to_text(SttBackend v) { return kSttBackends[static_cast<int>(v)]; }
const char* to_text(WhisperModelProfile v) { return kProfiles[static_cast<int>(v)]; }
const char* to_text(OverlayVisibility v) { return kOverlay[static_cast<int>(v)]; }

std::optional<HotkeyMode> parse_hotkey_mode(std::string_view t) { return parse_enum<HotkeyMode>(t, kHotkeyModes); }
std::optional<InsertionMode> parse_insertion_mode(std::string_view t) {
  return parse_enum<InsertionMode>(t, kInsertionModes);
}
std::optional<SttBackend> parse_stt_backend(std::string_view t) { return parse_enum<SttBackend>(t, kSttBackends); }
std::optional<WhisperModelProfile> parse_whisper_model_profile(std::string_view t) {
  return parse_enum<WhisperModelProfile>(t, kProfiles);
}
std::optional<OverlayVisibility> parse_overlay_visibility(std::string_view t) {
  return parse_enum<OverlayVisibility>(t, kOverlay);
}

bool is_vocabulary_profile(std::string_view text) {
  return std::find(std::begin(kVocabularyProfiles), std::end(kVocabularyProfiles), text) !=
         std::end(kVocabularyProfiles);
}

}  // namespace tavrin
