// The built-in phonetic corrections table.
#include "postprocess/builtin_corrections.h"

#include <array>
#include <unordered_set>

#include "base/unicode_text_icu.h"

namespace tavrin {

namespace {

using P = VocabularyProfile;

constexpr std::array<PhoneticCorrection, 65> kCorrections = {{
    {"jey son", "JSON", P::Tech},
    {"jay son", "JSON", P::Tech},
    {"jsonne", "JSON", P::Tech},
    {"type script", "TypeScript", P::Tech},
    {"java script", "JavaScript", P::Tech},
    {"next js", "Next.js", P::Tech},
    {"next g s", "Next.js", P::Tech},
    {"reacte", "React", P::Tech},
    {"dockeur", "Docker", P::Tech},
    {"docker compose", "Docker Compose", P::Tech},
    {"front end", "frontend", P::Tech},
    {"back end", "backend", P::Tech},
    {"web hook", "webhook", P::Tech},
    {"guit hub", "GitHub", P::Tech},
    {"git hub", "GitHub", P::Tech},
    {"s q l", "SQL", P::Tech},
    {"ci cd", "CI/CD", P::Tech},
    {"pull request", "pull request", P::Tech},
    {"sdk", "SDK", P::Tech},
    {"visiel", "logiciel", P::Tech},
    {"KMLV2", "logiciel", P::Tech},
    {"KML V2", "logiciel", P::Tech},
    {"k m l v 2", "logiciel", P::Tech},
    {"votage", "vos tâches", P::General},
    {"vos tach", "vos tâches", P::General},
    {"k pi aille", "KPI", P::Business},
    {"kp i", "KPI", P::Business},
    {"r o i", "ROI", P::Business},
    {"ère au aille", "ROI", P::Business},
    {"road map", "roadmap", P::Business},
    {"stake holder", "stakeholder", P::Business},
    {"bench mark", "benchmark", P::Business},
    {"business modèle", "business model", P::Business},
    {"go to market", "go-to-market", P::Business},
    {"m r r", "MRR", P::Business},
    {"a r r", "ARR", P::Business},
    {"séo", "SEO", P::Marketing},
    {"s e o", "SEO", P::Marketing},
    {"cétéa", "CTA", P::Marketing},
    {"c t a", "CTA", P::Marketing},
    {"landing page", "landing page", P::Marketing},
    {"lead magnet", "lead magnet", P::Marketing},
    {"copy writing", "copywriting", P::Marketing},
    {"a b test", "A/B test", P::Marketing},
    {"retargeting", "retargeting", P::Marketing},
    {"brand awareness", "brand awareness", P::Marketing},
    {"c r m", "CRM", P::Sales},
    {"pipeline", "pipeline", P::Sales},
    {"closing", "closing", P::Sales},
    {"upsell", "upsell", P::Sales},
    {"up sell", "upsell", P::Sales},
    {"cross sell", "cross-sell", P::Sales},
    {"follow up", "follow-up", P::Sales},
    {"cold email", "cold email", P::Sales},
    {"sales deck", "sales deck", P::Sales},
    {"back log", "backlog", P::Product},
    {"sprint", "sprint", P::Product},
    {"user story", "user story", P::Product},
    {"on boarding", "onboarding", P::Product},
    {"feature request", "feature request", P::Product},
    {"m v p", "MVP", P::Product},
    {"u x", "UX", P::Product},
    {"u i", "UI", P::Product},
    {"wire frame", "wireframe", P::Product},
    {"o k r", "OKR", P::Product},
}};

bool selected(VocabularyProfile profile, VocabularyProfile tag) {
  return profile == P::All || tag == P::General || tag == profile ||
         (profile == P::General && tag == P::Tech);
}

std::string ascii_folded(std::string_view s) {
  std::string folded(s);
  for (char& c : folded) c = text::ascii_lower(c);
  return folded;
}

}  // namespace

std::span<const PhoneticCorrection> builtin_phonetic_corrections() { return kCorrections; }

bool is_builtin_correction(const DictionaryEntry& entry) {
  return std::string_view(entry.id).starts_with(kBuiltinEntryIdPrefix);
}

std::vector<DictionaryEntry> merge_builtin_corrections(std::string_view vocabulary_profile,
                                                       const std::vector<DictionaryEntry>& user_entries) {
  const VocabularyProfile profile = vocabulary_profile_from_name(vocabulary_profile);
  // The user's phrases, trimmed and with A-Z folded, to look the rows up.
  std::unordered_set<std::string> user_phrases;
  user_phrases.reserve(user_entries.size());
  for (const DictionaryEntry& entry : user_entries) user_phrases.insert(ascii_folded(text::trim(entry.phrase)));

  std::vector<DictionaryEntry> merged;
  merged.reserve(kCorrections.size() + user_entries.size());
  for (const PhoneticCorrection& row : kCorrections) {
    if (!selected(profile, row.tag)) continue;
    if (user_phrases.contains(ascii_folded(text::trim(row.heard)))) continue;
    DictionaryEntry entry;
    entry.id = std::string(kBuiltinEntryIdPrefix) + to_text(row.tag) + ":" + std::string(row.heard);
    entry.phrase = std::string(row.heard);
    entry.replacement = std::string(row.written);
    entry.case_sensitive = false;
    merged.push_back(std::move(entry));
  }
  merged.insert(merged.end(), user_entries.begin(), user_entries.end());
  return merged;
}

}  // namespace tavrin
