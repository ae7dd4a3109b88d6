// Guards that whisper.cpp is linked in: its language table answers.
#include <gtest/gtest.h>
#include <whisper.h>

TEST(WhisperLinkTest, LanguageTableIsLinked) {
  EXPECT_EQ(whisper_lang_id("fr"), 6);
  EXPECT_EQ(whisper_lang_max_id(), 99);
}
