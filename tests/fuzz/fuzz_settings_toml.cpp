// Fuzz target: the former settings file's TOML import. Any UTF-8 text (the import reads nothing
// else) gives settings or an error; the settings it gives are valid text and serialise.

#include "base/json.h"
#include "base/utf8.h"
#include "fuzz_check.h"
#include "storage/settings_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto text = tavrin::fuzz::as_text(data, size);
  if (!tavrin::is_valid_utf8(text)) return 0;
  auto settings = tavrin::read_settings_toml(text);
  if (!settings.ok()) return 0;
  for (const std::string* field : {&settings->hotkey, &settings->language, &settings->vocabulary_profile,
                                   &settings->microphone_id})
    FUZZ_CHECK(tavrin::is_valid_utf8(*field));
  const std::string json = tavrin::to_json(*settings).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  FUZZ_CHECK(!json.empty());
  return 0;
}
