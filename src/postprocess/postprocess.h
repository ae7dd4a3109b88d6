#pragma once
// The post-processing chain that both transcription roads run on the recognised text.

#include <string>
#include <string_view>
#include <vector>

#include "postprocess/builtin_corrections.h"
#include "postprocess/dictionary.h"
#include "postprocess/initial_prompt.h"
#include "postprocess/snippets.h"
#include "postprocess/transforms.h"
#include "records/records.h"

namespace tavrin {

// apply_transforms, then expand_snippets, then apply_dictionary with the correction list that
// merge_builtin_corrections built for the same run (not the bare user entries).
inline std::string postprocess_transcript(std::string_view raw_text, const Transforms& transforms,
                                          const std::vector<Snippet>& snippets,
                                          const std::vector<DictionaryEntry>& corrections) {
  std::string text = apply_transforms(raw_text, transforms);
  text = expand_snippets(text, snippets);
  return apply_dictionary(text, corrections);
}

}  // namespace tavrin
