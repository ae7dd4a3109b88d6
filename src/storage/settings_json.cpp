// Settings and transforms read from and written to their JSON forms.
#include "storage/settings_json.h"

#include <fmt/format.h>

#include <optional>
#include <vector>

#define TOML_EXCEPTIONS 1
#include <toml++/toml.h>

namespace tavrin {

namespace {

// Reads an enumeration given by its text; the message lists the allowed texts in their order.
template <class E, size_t N>
E read_enum(const Json& j, const char* const (&names)[N], std::optional<E> (*parse)(std::string_view)) {
  if (!j.is_string()) {
    throw JsonReadError(fmt::format("invalid type: {}, expected variant identifier", describe_json_value(j)));
  }
  const std::string text = j.get<std::string>();
  if (auto value = parse(text)) return *value;
  std::string expected;
  if (N == 1) {
    expected = fmt::format("`{}`", names[0]);
  } else if (N == 2) {
    expected = fmt::format("`{}` or `{}`", names[0], names[1]);
  } else {
    expected = "one of ";
    for (size_t i = 0; i < N; ++i) expected += fmt::format("{}`{}`", i == 0 ? "" : ", ", names[i]);
  }
  throw JsonReadError(fmt::format("unknown variant `{}`, expected {}", text, expected));
}

constexpr const char* kHotkeyModes[] = {"toggle", "ptt"};
constexpr const char* kInsertionModes[] = {"direct", "clipboard_only"};
constexpr const char* kSttBackends[] = {"whisper_local"};
constexpr const char* kProfiles[] = {"small", "medium", "large"};
constexpr const char* kOverlay[] = {"always", "during_activity"};

// TOML values as JSON, keeping the document's key order. Values without a JSON form (dates and
// times) become an object, which is a wrong value for every field.
Json toml_to_json(const toml::node& node) {
  if (const auto* table = node.as_table()) {
    Json out = Json::object();
    for (const auto& [key, value] : *table) out[std::string(key.str())] = toml_to_json(value);
    return out;
  }
  if (const auto* array = node.as_array()) {
    Json out = Json::array();
    for (const auto& value : *array) out.push_back(toml_to_json(value));
    return out;
  }
  if (const auto* s = node.as_string()) return Json(s->get());
  if (const auto* i = node.as_integer()) {
    const int64_t v = i->get();
    return v >= 0 ? Json(static_cast<uint64_t>(v)) : Json(v);
  }
  if (const auto* f = node.as_floating_point()) return Json(f->get());
  if (const auto* b = node.as_boolean()) return Json(b->get());
  Json other = Json::object();
  other["datetime"] = true;
  return other;
}

}  // namespace

void check_record_array_length(const Json& j, std::string_view record_name, std::initializer_list<bool> required) {
  if (!j.is_array()) return;
  size_t index = 0;
  for (bool is_required : required) {
    if (index >= j.size() && is_required) {
      throw JsonReadError(fmt::format("invalid length {}, expected struct {} with {} elements", index, record_name,
                                      required.size()));
    }
    ++index;
  }
}

Json to_json(const Settings& s) {
  Json j = Json::object();
  j["hotkey"] = s.hotkey;
  j["hotkeyMode"] = to_text(s.hotkey_mode);
  j["language"] = s.language;
  j["vocabularyProfile"] = s.vocabulary_profile;
  j["microphoneId"] = s.microphone_id;
  j["insertionMode"] = to_text(s.insertion_mode);
  j["sttBackend"] = to_text(s.stt_backend);
  j["whisperModelProfile"] = to_text(s.whisper_model_profile);
  j["autostart"] = s.autostart;
  j["muteSystemAudioDuringRecording"] = s.mute_system_audio_during_recording;
  j["maxRecordingSecs"] = s.max_recording_secs;
  j["clipboardRestoreMs"] = s.clipboard_restore_ms;
  j["appLanguage"] = s.app_language;
  j["overlayVisibility"] = to_text(s.overlay_visibility);
  return j;
}

Settings read_settings_json(const Json& j) {
  Settings s = default_settings();
  RecordReader r(j, "Settings", 14);
  r.field("hotkey", s.hotkey, true);
  r.custom("hotkeyMode", false, [&](const Json& v) { s.hotkey_mode = read_enum(v, kHotkeyModes, parse_hotkey_mode); });
  r.field("language", s.language, true);
  r.field("vocabularyProfile", s.vocabulary_profile, false);
  r.field("microphoneId", s.microphone_id, false);
  r.custom("insertionMode", true,
           [&](const Json& v) { s.insertion_mode = read_enum(v, kInsertionModes, parse_insertion_mode); });
  r.custom("sttBackend", true, [&](const Json& v) { s.stt_backend = read_enum(v, kSttBackends, parse_stt_backend); });
  r.custom("whisperModelProfile", false,
           [&](const Json& v) { s.whisper_model_profile = read_enum(v, kProfiles, parse_whisper_model_profile); });
  r.field("autostart", s.autostart, true);
  r.field("muteSystemAudioDuringRecording", s.mute_system_audio_during_recording, false);
  r.field("maxRecordingSecs", s.max_recording_secs, true);
  r.field("clipboardRestoreMs", s.clipboard_restore_ms, true);
  r.field("appLanguage", s.app_language, false);
  r.custom("overlayVisibility", false,
           [&](const Json& v) { s.overlay_visibility = read_enum(v, kOverlay, parse_overlay_visibility); });
  check_record_array_length(j, "Settings",
                            {true, false, true, false, false, true, true, false, true, false, true, true, false, false});
  r.finish();
  return s;
}

Result<Settings> read_settings_toml(std::string_view toml_text) {
  try {
    toml::table table = toml::parse(toml_text);
    return read_settings_json(toml_to_json(table));
  } catch (const toml::parse_error& e) {
    return AppError::settings_parse(std::string(e.description()));
  } catch (const JsonReadError& e) {
    return AppError::settings_parse(e.what());
  }
}

Json to_json(const Transforms& t) {
  Json j = Json::object();
  j["removeFiller"] = t.remove_filler;
  j["autoPunctuation"] = t.auto_punctuation;
  j["capitalizeSentences"] = t.capitalize_sentences;
  j["fixSpelling"] = t.fix_spelling;
  j["formatNumbers"] = t.format_numbers;
  return j;
}

Transforms read_transforms_json(const Json& j) {
  Transforms t;
  RecordReader r(j, "Transforms", 5);
  r.field("removeFiller", t.remove_filler, true);
  r.field("autoPunctuation", t.auto_punctuation, true);
  r.field("capitalizeSentences", t.capitalize_sentences, true);
  r.field("fixSpelling", t.fix_spelling, true);
  r.field("formatNumbers", t.format_numbers, true);
  r.finish();
  return t;
}

}  // namespace tavrin
