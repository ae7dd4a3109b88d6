#pragma once
// The initial prompt handed to the speech decoder for French dictation: a header, the business
// terms to keep exactly and the recognition corrections drawn from the correction list.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"

namespace tavrin {

// The vocabulary profiles, in their index order 0 to 6.
enum class VocabularyProfile : uint8_t { General, Tech, Business, Marketing, Sales, Product, All };

// "tech", "business", "marketing", "sales", "product" and "all", matched exactly; any other
// text (the empty text and "general" included) gives General.
VocabularyProfile vocabulary_profile_from_name(std::string_view name);

// Tag name of a profile ("general", "tech", ..., "all").
const char* to_text(VocabularyProfile profile);

inline constexpr std::size_t kPromptMaxTerms = 50;
inline constexpr std::size_t kPromptMaxPairs = 14;
inline constexpr std::size_t kPromptMaxChars = 900;

// Appends the trimmed text to the term list unless it is empty, longer than 40 characters,
// holds a NUL, the list is full, or the list already holds it ignoring letter case.
void push_prompt_term(std::vector<std::string>& terms, std::string_view text);

// Builds the prompt from the vocabulary profile text, the merged correction list (built-in
// corrections first, then the user's entries) and the verbatim flag (the opposite of the
// filler-removal transform). Never fails; the result holds no NUL character.
std::string build_initial_prompt(std::string_view vocabulary_profile,
                                 const std::vector<DictionaryEntry>& entries, bool verbatim);

}  // namespace tavrin
