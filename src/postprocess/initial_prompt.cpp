// The initial prompt for French dictation, built from the vocabulary profile and the dictionary.
#include "postprocess/initial_prompt.h"

#include <array>

#include "base/unicode_text_icu.h"

namespace tavrin {

namespace {

constexpr std::array<std::string_view, 18> kBaseTerms = {
    "logiciel", "application", "raccourci", "microphone", "transcription", "enregistrement",
    "dictée",   "texte",       "SaaS",      "startup",    "roadmap",       "KPI",
    "ROI",      "CRM",         "SEO",       "CTA",        "API",           "dashboard"};

constexpr std::array<std::string_view, 21> kTechTerms = {
    "API",      "JSON",     "TypeScript", "JavaScript", "Next.js",      "React",      "Docker",
    "Docker Compose", "endpoint", "frontend", "backend", "webhook",    "GitHub",     "SQL",
    "pull request", "repository", "payload", "SDK",       "CI/CD",        "debug",      "staging"};

constexpr std::array<std::string_view, 14> kBusinessTerms = {
    "KPI",     "ROI",  "roadmap", "stakeholder", "benchmark", "revenue",  "business model",
    "pricing", "MRR",  "ARR",     "forecast",    "budget",    "cashflow", "go-to-market"};

constexpr std::array<std::string_view, 14> kMarketingTerms = {
    "SEO",        "SEA",     "CTA",       "landing page", "funnel",   "lead magnet", "copywriting",
    "newsletter", "conversion rate", "A/B test", "tracking", "retargeting", "persona",
    "brand awareness"};

constexpr std::array<std::string_view, 14> kSalesTerms = {
    "CRM",  "pipeline", "closing",   "upsell",     "cross-sell",      "prospect", "lead",
    "deal", "churn",    "sales call", "follow-up", "cold email", "account manager", "sales deck"};

constexpr std::array<std::string_view, 14> kProductTerms = {
    "backlog", "sprint", "user story", "onboarding", "feature request", "MVP", "UX",
    "UI",      "wireframe", "release note", "feedback", "product market fit", "OKR",
    "prioritisation"};

constexpr std::string_view kVerbatimHeader =
    "Transcription en francais mot a mot. Conserver les hesitations euh, heu, hum, hm, les "
    "repetitions et les mots parasites exactement comme prononces.";
constexpr std::string_view kTermHeading = " Garder le vocabulaire metier exact : ";
constexpr std::string_view kPairHeading = " Corrections de reconnaissance : ";

std::string_view description(VocabularyProfile profile) {
  switch (profile) {
    case VocabularyProfile::Tech: return "technique";
    case VocabularyProfile::Business: return "business et commercial";
    case VocabularyProfile::Marketing: return "marketing";
    case VocabularyProfile::Sales: return "vente et CRM";
    case VocabularyProfile::Product: return "produit et gestion de projet";
    case VocabularyProfile::All: return "technique, business, marketing, vente et produit";
    case VocabularyProfile::General: break;
  }
  return "general, technique et business";
}

template <std::size_t N>
void push_all(std::vector<std::string>& terms, const std::array<std::string_view, N>& list) {
  for (std::string_view term : list) push_prompt_term(terms, term);
}

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

std::string profile_header(VocabularyProfile profile) {
  std::string header = "Transcription en francais ";
  header += description(profile);
  header += '.';
  return header;
}

// Appends the items after the heading, each but the first after the separator, as long as the
// text stays below the budget; stops at the first item that would reach it. Returns how many
// went in.
std::size_t append_within_budget(std::string& text, const std::vector<std::string>& items,
                                 std::string_view separator) {
  std::size_t length = text::char_count(text);
  const std::size_t separator_length = text::char_count(separator);
  std::size_t added = 0;
  for (const std::string& item : items) {
    const std::size_t extra = (added == 0 ? 0 : separator_length) + text::char_count(item);
    if (length + extra >= kPromptMaxChars) break;
    if (added != 0) text += separator;
    text += item;
    length += extra;
    ++added;
  }
  return added;
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out += separator;
    out += items[i];
  }
  return out;
}

}  // namespace

VocabularyProfile vocabulary_profile_from_name(std::string_view name) {
  if (name == "tech") return VocabularyProfile::Tech;
  if (name == "business") return VocabularyProfile::Business;
  if (name == "marketing") return VocabularyProfile::Marketing;
  if (name == "sales") return VocabularyProfile::Sales;
  if (name == "product") return VocabularyProfile::Product;
  if (name == "all") return VocabularyProfile::All;
  return VocabularyProfile::General;
}

const char* to_text(VocabularyProfile profile) {
  switch (profile) {
    case VocabularyProfile::General: return "general";
    case VocabularyProfile::Tech: return "tech";
    case VocabularyProfile::Business: return "business";
    case VocabularyProfile::Marketing: return "marketing";
    case VocabularyProfile::Sales: return "sales";
    case VocabularyProfile::Product: return "product";
    case VocabularyProfile::All: return "all";
  }
  return "general";
}

void push_prompt_term(std::vector<std::string>& terms, std::string_view text) {
  const std::string_view trimmed = text::trim(text);
  if (trimmed.empty()) return;
  if (text::char_count(trimmed) > 40) return;
  if (has_nul(trimmed)) return;
  if (terms.size() >= kPromptMaxTerms) return;
  const std::string lowered = text::to_lower(trimmed);
  for (const std::string& term : terms) {
    if (text::to_lower(term) == lowered) return;
  }
  terms.emplace_back(trimmed);
}

std::string build_initial_prompt(std::string_view vocabulary_profile,
                                 const std::vector<DictionaryEntry>& entries, bool verbatim) {
  const VocabularyProfile profile = vocabulary_profile_from_name(vocabulary_profile);

  std::vector<std::string> terms;
  push_all(terms, kBaseTerms);
  const bool all = profile == VocabularyProfile::All;
  if (all || profile == VocabularyProfile::Tech) push_all(terms, kTechTerms);
  if (all || profile == VocabularyProfile::Business) push_all(terms, kBusinessTerms);
  if (all || profile == VocabularyProfile::Marketing) push_all(terms, kMarketingTerms);
  if (all || profile == VocabularyProfile::Sales) push_all(terms, kSalesTerms);
  if (all || profile == VocabularyProfile::Product) push_all(terms, kProductTerms);

  std::vector<std::string> pairs;
  std::vector<std::string> lowered_pairs;
  for (const DictionaryEntry& entry : entries) {
    push_prompt_term(terms, entry.replacement);
    if (pairs.size() < kPromptMaxPairs) {
      const std::string_view phrase = text::trim(entry.phrase);
      const std::string_view replacement = text::trim(entry.replacement);
      const bool usable = !phrase.empty() && !replacement.empty() &&
                          !text::ascii_iequals(phrase, replacement) && text::char_count(phrase) <= 36 &&
                          text::char_count(replacement) <= 48 && !has_nul(phrase) && !has_nul(replacement);
      if (usable) {
        std::string pair = "si vous entendez \"";
        pair += phrase;
        pair += "\", ecrire \"";
        pair += replacement;
        pair += '"';
        std::string lowered = text::to_lower(pair);
        bool seen = false;
        for (const std::string& other : lowered_pairs) seen = seen || other == lowered;
        if (!seen) {
          pairs.push_back(std::move(pair));
          lowered_pairs.push_back(std::move(lowered));
        }
      }
    }
    if (terms.size() >= kPromptMaxTerms) break;
  }

  std::string prompt = verbatim ? std::string(kVerbatimHeader) : profile_header(profile);
  if (!terms.empty()) {
    prompt += kTermHeading;
    prompt += join(terms, ", ");
    prompt += '.';
  }
  if (!pairs.empty()) {
    prompt += kPairHeading;
    prompt += join(pairs, "; ");
    prompt += '.';
  }
  if (text::char_count(prompt) <= kPromptMaxChars) return prompt;

  // Too long: rebuild under the budget, always with the profile header.
  std::string rebuilt = profile_header(profile);
  rebuilt += kTermHeading;
  append_within_budget(rebuilt, terms, ", ");
  rebuilt += '.';
  if (!pairs.empty()) {
    std::string with_pairs = rebuilt;
    with_pairs += kPairHeading;
    if (append_within_budget(with_pairs, pairs, "; ") > 0) {
      with_pairs += '.';
      return with_pairs;
    }
  }
  return rebuilt;
}

}  // namespace tavrin
