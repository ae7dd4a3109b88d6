#pragma once
// The built-in phonetic corrections: how English technical and business words come out of
// French speech recognition, and their written forms, per vocabulary profile.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "postprocess/initial_prompt.h"
#include "records/records.h"

namespace tavrin {

struct PhoneticCorrection {
  std::string_view heard;
  std::string_view written;
  VocabularyProfile tag;  // never All
};

// The fixed table of 65 rows, in table order.
std::span<const PhoneticCorrection> builtin_phonetic_corrections();

// Id prefix of the entries built from the table ("builtin:{tag}:{heard}"). Dictionary
// replacement applies those entries only at word boundaries.
inline constexpr std::string_view kBuiltinEntryIdPrefix = "builtin:";
bool is_builtin_correction(const DictionaryEntry& entry);

// The rows of the profile that no user phrase overrides, as entries, followed by copies of all
// the user's entries in their order. Pure.
std::vector<DictionaryEntry> merge_builtin_corrections(std::string_view vocabulary_profile,
                                                       const std::vector<DictionaryEntry>& user_entries);

}  // namespace tavrin
