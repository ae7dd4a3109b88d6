// Queued dialog answers: one line per dialog, in order, and cancelled when none is left.
#include "platform/dialog_answers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/test_basics.h"

namespace tavrin::platform {
namespace {

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DialogAnswersTest, EachDialogTakesTheNextLine) {
  testing::TempDir dir;
  const auto queue = dir.path() / "answers";
  std::ofstream(queue, std::ios::binary) << "/data/parole.wav\n\n/out/\r\n/out/notes.txt\n";

  EXPECT_EQ(take_dialog_answer(queue), std::filesystem::path("/data/parole.wav"));
  EXPECT_EQ(read_all(queue), "\n/out/\r\n/out/notes.txt\n");
  EXPECT_EQ(take_dialog_answer(queue, "parole.txt"), std::nullopt);  // an empty line: cancelled
  EXPECT_EQ(take_dialog_answer(queue, "parole.txt"), std::filesystem::path("/out/parole.txt"));
  EXPECT_EQ(take_dialog_answer(queue, "parole.txt"), std::filesystem::path("/out/notes.txt"));
  EXPECT_EQ(take_dialog_answer(queue, "parole.txt"), std::nullopt);  // none left
  EXPECT_EQ(take_dialog_answer(dir.path() / "missing"), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

}  // namespace
}  // namespace tavrin::platform
