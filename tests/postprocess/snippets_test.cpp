// Guards snippet expansion and the spoken insertion commands.
#include "postprocess/snippets.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

Snippet snippet(std::string cue, std::string content, std::vector<std::string> aliases = {}) {
  Snippet s;
  s.cue = std::move(cue);
  s.content = std::move(content);
  s.aliases = std::move(aliases);
  return s;
}

const Snippet kSignature = snippet("signature", "Cordialement, Marie");

struct Case {
  const char* name;
  std::vector<Snippet> snippets;
  std::string input;
  std::string expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SnippetTable : public ::testing::TestWithParam<Case> {};

TEST_P(SnippetTable, GivesTheExpectedText) {
  const Case& c = GetParam();
  EXPECT_EQ(expand_snippets(c.input, c.snippets), c.expected);
}

const Snippet kCafe = snippet("Café crème", "[cc]");
const Snippet kEmail = snippet("e-mail", "[mail]");

INSTANTIATE_TEST_SUITE_P(
    Examples, SnippetTable,
    ::testing::Values(
        Case{"whole_text", {kSignature}, "Signature. ", "Cordialement, Marie"},
        Case{"whole_text_with_spaces", {kSignature}, "  signature  ", "Cordialement, Marie"},
        Case{"trailing_slash", {kSignature}, "Merci pour tout /signature. ", "Merci pour tout Cordialement, Marie"},
        Case{"trailing_command", {kSignature}, "Merci pour tout, insère signature. ",
             "Merci pour tout, Cordialement, Marie"},
        Case{"trailing_barre_oblique", {kSignature}, "Merci, barre  oblique signature",
             "Merci, Cordialement, Marie"},
        Case{"trailing_product_word", {kSignature}, "Merci, Tavrin signature.", "Merci, Cordialement, Marie"},
        Case{"trailing_inserer", {kSignature}, "Merci, inserer signature.", "Merci, Cordialement, Marie"},
        Case{"trailing_insérer", {kSignature}, "Merci, insérer signature.", "Merci, Cordialement, Marie"},
        Case{"trailing_INSÉRER", {kSignature}, "Merci, INSÉRER signature.", "Merci, Cordialement, Marie"},
        Case{"trailing_paste", {kSignature}, "Thanks, paste signature", "Thanks, Cordialement, Marie"},
        Case{"in_text", {kSignature}, "voici ma signature ici", "voici ma Cordialement, Marie ici"},
        Case{"in_text_slash_stays", {kSignature}, "Ajoute /signature ici", "Ajoute /Cordialement, Marie ici"},
        Case{"in_text_command_word_stays", {kSignature}, "colle signature ici", "colle Cordialement, Marie ici"},
        Case{"longer_word_untouched", {kSignature}, "Deux signatures. ", "Deux signatures. "},
        Case{"two_marks_defeat_whole_text", {kSignature}, "signature!! ", "Cordialement, Marie!! "},
        Case{"adjacent_occurrences", {snippet("sig", "S")}, "sig sig", "S sig"},
        Case{"accents_plain", {kCafe}, "un cafe creme", "un [cc]"},
        Case{"accents_capitals", {kCafe}, "un CAFÉ CRÈME merci", "un [cc] merci"},
        Case{"two_spaces", {kCafe}, "un café  crème merci", "un [cc] merci"},
        Case{"line_break", {kCafe}, "un café\ncrème merci", "un [cc] merci"},
        Case{"no_space_no_match", {kCafe}, "un cafécrème merci", "un cafécrème merci"},
        Case{"hyphen_no_match", {kCafe}, "un cafe-creme merci", "un cafe-creme merci"},
        Case{"hyphen_trigger", {kEmail}, "un E-MAIL ici", "un [mail] ici"},
        Case{"hyphen_trigger_needs_hyphen", {kEmail}, "un email ici", "un email ici"},
        Case{"empty_cue_never_expands", {snippet("  ", "X", {"sig"})}, "sig ", "sig "},
        Case{"dollar_content_literal", {snippet("prix", "$1 \\0 $&")}, "le prix ici", "le $1 \\0 $& ici"},
        Case{"no_snippets", {}, "Texte. ", "Texte. "},
        Case{"pattern_meta_characters", {snippet("c++ (v2)", "[cpp]")}, "en c++ (v2) ici", "en [cpp] ici"},
        Case{"alias", {snippet("adresse", "1 rue X", {"mon adresse"})}, "voici mon adresse.", "voici 1 rue X."}),
    [](const ::testing::TestParamInfo<Case>& info) {
      std::string name;
      for (unsigned char c : std::string(info.param.name)) name += std::isalnum(c) || c == '_' ? static_cast<char>(c) : 'E';
      return name;
    });

TEST(ExpandSnippets, LongerSnippetsFirst) {
  const std::vector<Snippet> snippets = {snippet("signature", "[court]"), snippet("signature pro", "[pro]")};
  EXPECT_EQ(expand_snippets("ma signature pro", snippets), "ma [pro]");
  EXPECT_TRUE(compare_snippets(snippets[1], snippets[0]));
  EXPECT_FALSE(compare_snippets(snippets[0], snippets[1]));
}

TEST(ExpandSnippets, EqualLengthsKeepTheGivenOrder) {
  const std::vector<Snippet> snippets = {snippet("abc", "[first]", {"xyz"}), snippet("xyz", "[second]")};
  EXPECT_EQ(expand_snippets("dit xyz ici", snippets), "dit [first] ici");
}

TEST(ExpandSnippets, AllTriggersOfOneSnippetBeforeTheNext) {
  // The first snippet is ranked first by its long alias; its short cue acts before the second
  // snippet's longer cue.
  const std::vector<Snippet> snippets = {snippet("pro", "[A]", {"une alias tres longue"}),
                                         snippet("signature pro", "[B]")};
  EXPECT_EQ(expand_snippets("ma signature pro ici", snippets), "ma signature [A] ici");
}

TEST(ExpandSnippets, AliasesDeduplicatedByAsciiCaseOnly) {
  // SIG folds onto sig: one trigger. ÉTÉ and été are two triggers, both matching the same text.
  EXPECT_EQ(expand_snippets("un sig ici sig", {snippet("sig", "S", {"SIG"})}), "un S ici S");
  EXPECT_EQ(expand_snippets("en été ou en ÉTÉ", {snippet("été", "E", {"ÉTÉ"})}), "en E ou en E");
}

TEST(ExpandSnippets, InsertedContentCanExpandAgain) {
  const std::vector<Snippet> snippets = {snippet("bonjour", "salut a tous"), snippet("tous", "everyone")};
  EXPECT_EQ(expand_snippets("je dis bonjour ici", snippets), "je dis salut a everyone ici");
}

TEST(ExpandSnippets, UnchangedWhenNothingMatches) {
  const std::string text = "Rien à voir ici. ";
  EXPECT_EQ(expand_snippets(text, {kSignature, kCafe}), text);
}

TEST(ExpandSnippets, CaseFoldingBeyondAscii) {
  // (?i) folds Unicode letters: the Kelvin sign matches k, and Greek capitals their small forms.
  EXPECT_EQ(expand_snippets("o\u212Ay ici", {snippet("oky", "[ok]")}), "[ok] ici");
  EXPECT_EQ(expand_snippets("le ΣΟΦΙΑ ici", {snippet("σοφια", "[s]")}), "le [s] ici");
}

}  // namespace
}  // namespace tavrin
