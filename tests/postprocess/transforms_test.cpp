// Guards the five text transforms.
#include "postprocess/transforms.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin {
namespace {

Transforms defaults() { return Transforms{}; }

Transforms with(void (*change)(Transforms&)) {
  Transforms t;
  change(t);
  return t;
}

struct Case {
  const char* name;
  std::string input;
  Transforms transforms;
  std::string expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class TransformsTable : public ::testing::TestWithParam<Case> {};

TEST_P(TransformsTable, GivesTheExpectedText) {
  const Case& c = GetParam();
  EXPECT_EQ(apply_transforms(c.input, c.transforms), c.expected);
}

const Transforms kFiller = with([](Transforms& t) { t.remove_filler = true; });
const Transforms kFillerNoPunct = with([](Transforms& t) {
  t.remove_filler = true;
  t.auto_punctuation = false;
});
const Transforms kNumbers = with([](Transforms& t) { t.format_numbers = true; });
const Transforms kSpelling = with([](Transforms& t) { t.fix_spelling = true; });
const Transforms kLowerCase = with([](Transforms& t) { t.capitalize_sentences = false; });
const Transforms kNoPunct = with([](Transforms& t) { t.auto_punctuation = false; });
const Transforms kAllOff = with([](Transforms& t) {
  t.auto_punctuation = false;
  t.capitalize_sentences = false;
});

INSTANTIATE_TEST_SUITE_P(
    Examples, TransformsTable,
    ::testing::Values(
        Case{"empty", "", defaults(), ""},
        Case{"only_fillers", "euh hm", kFiller, ""},
        Case{"white_space_runs", "un\n\tdeux   trois", kFiller, "Un deux trois. "},
        Case{"repeat", "le le chat", kFiller, "Le chat. "},
        Case{"repeat_ascii_case", "Le le chat", kFiller, "Le chat. "},
        Case{"repeat_with_punctuation", "été, été", kFiller, "Été,. "},
        Case{"repeat_non_ascii_capitals_kept", "ÉTÉ ÉTÉ", kFiller, "ÉTÉ ÉTÉ. "},
        Case{"empty_cores_repeat", "oui ! !", kFiller, "Oui !"
                                                        " "},
        Case{"run_of_repeats", "je je je pense", kFiller, "Je pense. "},
        Case{"filler_inside_word_stays", "bennet arrive", kFiller, "Bennet arrive. "},
        Case{"fillers_removed", "euh alors du coup on y va hein", kFiller, "Alors on y va. "},
        Case{"lone_filler_with_period", "Euh.", kFiller, ". "},
        Case{"lone_filler_without_punctuation", "Euh.", kFillerNoPunct, " "},
        Case{"filler_off_keeps_repeats", "le le chat", defaults(), "Le le chat. "},
        Case{"words_21", "J'ai 21 ans", defaults(), "J'ai vingt et un ans. "},
        Case{"leading_zeros", "007", defaults(), "Sept. "},
        Case{"decimal_comma", "3,5", defaults(), "Trois,cinq. "},
        Case{"four_digits_stay", "en 2024", defaults(), "En 2024. "},
        Case{"digit_touching_letter", "à 10h30", defaults(), "À 10h30. "},
        Case{"other_script_digit", "x \u0663 y", defaults(), "X zéro y. "},
        Case{"digits_22", "vingt-deux", kNumbers, "22. "},
        Case{"digits_capital", "Deux", kNumbers, "2. "},
        Case{"no_row_for_trente_et_un", "trente et un", kNumbers, "30 et un. "},
        Case{"plural_quatre_vingts", "quatre-vingts", kNumbers, "4-vingts. "},
        Case{"numbers_on_keep_digits", "j'ai 3 chats", kNumbers, "J'ai 3 chats. "},
        Case{"numbers_longest_rows_first", "quatre vingt dix neuf et cent", kNumbers, "99 et 100. "},
        Case{"spelling_then_capital", "a bientot", kSpelling, "À bientôt. "},
        Case{"spelling_apostrophe", "c est vrai qu il pleut", kSpelling, "C'est vrai qu'il pleut. "},
        Case{"spelling_needs_boundaries", "blabla bientot", kSpelling, "Blabla bientot. "},
        Case{"capitalise_after_stop", "bonjour. ça va", defaults(), "Bonjour. Ça va. "},
        Case{"line_break_after_stop", "fin.\nsuite", defaults(), "Fin. Suite. "},
        Case{"oe_not_in_class", "fin. œuvre", defaults(), "Fin. œuvre. "},
        Case{"quotation_mark_first", "\"bonjour\"", defaults(), "\"bonjour\". "},
        Case{"full_upper_mapping", "ßa", defaults(), "SSa. "},
        Case{"lower_case_starts", "Bonjour. Ça va", kLowerCase, "bonjour. ça va. "},
        Case{"comma_gets_period", "Bonjour,", defaults(), "Bonjour,. "},
        Case{"question_no_period", "Vraiment ?", defaults(), "Vraiment ? "},
        Case{"strip_end_punctuation", "Bonjour !", kNoPunct, "Bonjour "},
        Case{"strip_end_run_and_space", "Fin ?! \n", kNoPunct, "Fin "},
        Case{"ellipsis_character_gets_period", "Bon\u2026", defaults(), "Bon\u2026. "},
        Case{"defaults", "j'ai 3 chats", defaults(), "J'ai trois chats. "},
        Case{"all_off", "Bonjour. Ça va.", kAllOff, "bonjour. ça va "}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(Transforms, ReflexiveDoublesAreKept) {
  EXPECT_EQ(apply_transforms("nous nous sommes vus", kFiller), "Nous nous sommes vus. ");
  EXPECT_EQ(apply_transforms("vous vous êtes trompés", kFiller), "Vous vous êtes trompés. ");
  // A stutter on top of the reflexive double still collapses to the double.
  EXPECT_EQ(apply_transforms("nous nous nous sommes vus", kFiller), "Nous nous sommes vus. ");
  // Other repeats still go.
  EXPECT_EQ(apply_transforms("on on y va", kFiller), "On y va. ");
}

TEST(Transforms, EveryTransformOnTogether) {
  Transforms all{true, true, true, true, true};
  EXPECT_EQ(apply_transforms("euh j ai vingt-deux ans. c est  super", all), "J'ai 22 ans. C'est super. ");
}

TEST(Transforms, WhiteSpaceIsUnicode) {
  // No-break space and the line separator count as white space when splitting and trimming.
  EXPECT_EQ(apply_transforms("\u00A0oui\u2028oui\u00A0", kFiller), "Oui. ");
  EXPECT_EQ(apply_transforms("fin.\u00A0suite", defaults()), "Fin. Suite. ");
}

struct NumberCase {
  uint16_t n;
  const char* words;
};

TEST(FrenchNumberWords, IrregularPoints) {
  const NumberCase cases[] = {
      {0, "zéro"},
      {1, "un"},
      {10, "dix"},
      {16, "seize"},
      {17, "dix-sept"},
      {19, "dix-neuf"},
      {20, "vingt"},
      {21, "vingt et un"},
      {22, "vingt-deux"},
      {30, "trente"},
      {31, "trente et un"},
      {41, "quarante et un"},
      {51, "cinquante et un"},
      {61, "soixante et un"},
      {69, "soixante-neuf"},
      {70, "soixante-dix"},
      {71, "soixante et onze"},
      {72, "soixante-douze"},
      {77, "soixante-dix-sept"},
      {79, "soixante-dix-neuf"},
      {80, "quatre-vingts"},
      {81, "quatre-vingt-un"},
      {89, "quatre-vingt-neuf"},
      {90, "quatre-vingt-dix"},
      {91, "quatre-vingt-onze"},
      {97, "quatre-vingt-dix-sept"},
      {99, "quatre-vingt-dix-neuf"},
      {100, "cent"},
      {101, "cent un"},
      {121, "cent vingt et un"},
      {171, "cent soixante et onze"},
      {180, "cent quatre-vingts"},
      {200, "deux cents"},
      {201, "deux cent un"},
      {280, "deux cent quatre-vingts"},
      {300, "trois cents"},
      {571, "cinq cent soixante et onze"},
      {900, "neuf cents"},
      {999, "neuf cent quatre-vingt-dix-neuf"},
  };
  for (const NumberCase& c : cases) {
    const auto words = french_number_words(c.n);
    ASSERT_TRUE(words.has_value()) << c.n;
    EXPECT_EQ(*words, c.words) << c.n;
  }
}

TEST(FrenchNumberWords, PresentExactlyBelowAThousand) {
  for (unsigned n = 0; n < 1000; ++n) EXPECT_TRUE(french_number_words(static_cast<uint16_t>(n))) << n;
  EXPECT_FALSE(french_number_words(1000));
  EXPECT_FALSE(french_number_words(65535));
}

}  // namespace
}  // namespace tavrin
