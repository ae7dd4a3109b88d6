#pragma once
// The outside forms of Settings and Transforms: the JSON that the native side writes, the JSON
// readers of command arguments and the TOML reading of the former "config.toml".

#include <initializer_list>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "records/records.h"

namespace tavrin {

// The fourteen members in declaration order.
Json to_json(const Settings& settings);
// Reads a JSON object or array into a Settings record; throws JsonReadError.
Settings read_settings_json(const Json& j);
// Reads a TOML document; a reading error (not TOML, a wrong value, a missing required field)
// is a SettingsParse error carrying the reader's message.
Result<Settings> read_settings_toml(std::string_view toml_text);

// The five flags in their order.
Json to_json(const Transforms& transforms);
// Reads a JSON object or array of five booleans; throws JsonReadError.
Transforms read_transforms_json(const Json& j);

// The position reported when a record in array form ends before a required field: the index
// of the first required field at or after the array's end. `required` lists the field flags.
void check_record_array_length(const Json& j, std::string_view record_name, std::initializer_list<bool> required);

}  // namespace tavrin
