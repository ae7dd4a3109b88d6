// Guards the UTF-8 checks and the lossy conversion of foreign bytes.
#include <gtest/gtest.h>

#include "base/utf8.h"

namespace tavrin {
namespace {

TEST(Utf8Test, FindsTheFirstMalformedSequence) {
  struct Case {
    std::string bytes;
    std::optional<size_t> at;
    std::optional<size_t> length;
  };
  const Case cases[] = {
      {"d\xC3\xA9j\xC3\xA0 \xF0\x9F\x8E\x99", std::nullopt, std::nullopt},
      {"ab\xFFz", 2, 1},
      {"a\xE2\x82z", 1, 2},
      {"abc\xE2\x82", 3, std::nullopt},  // ends inside a sequence
      {"\xC0\x80", 0, 1},                // overlong
      {"\xED\xA0\x80", 0, 1},            // surrogate
      {"\xF4\x90\x80\x80", 0, 1},        // above U+10FFFF
  };
  for (const auto& c : cases) {
    auto error = find_utf8_error(c.bytes);
    EXPECT_EQ(error.has_value(), c.at.has_value()) << c.bytes;
    EXPECT_EQ(is_valid_utf8(c.bytes), !c.at.has_value());
    if (error && c.at) {
      EXPECT_EQ(error->valid_up_to, *c.at) << c.bytes;
      EXPECT_EQ(error->error_length, c.length) << c.bytes;
    }
  }
}

TEST(Utf8Test, LossyReplacesEachBadByte) {
  EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(utf8_lossy("\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(path_to_text("/tmp/mod\xC3\xA8le/a\xFF" "b"), "/tmp/mod\xC3\xA8le/a\xEF\xBF\xBD" "b");
}

}  // namespace
}  // namespace tavrin
