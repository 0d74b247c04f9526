/*
 * Runs the walkgen program and compares its output with a text rebuilt here: a line holding 10000,
 * then one line of a hundred copies of kBlock. The block's own length and letter counts are tested
 * first, since the expected text is only as good as that constant.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

// One block of the word, as the problem's test describes it.
const std::string kBlock =
    "RRRRRRRDDDDDDDDDLUUUUUUUULDDDDDDDDLUUUUUUUULDDDDDDDDLUUUUUUUULDDDDDDDDLUUUUUUUUL"
    "DDDDDDDDLUUUUUUUUURR";

std::string expected_output() {
  std::string word;
  for (int i = 0; i < 100; ++i) word += kBlock;
  return "10000\n" + word + "\n";
}

TEST(Walkgen, BlockHasTheStatedShape) {
  ASSERT_EQ(kBlock.size(), 100u);
  // Read as moves, 9 R cancel 9 L and 41 D cancel 41 U, so a block ends where it began.
  EXPECT_EQ(std::count(kBlock.begin(), kBlock.end(), 'R'), 9);
  EXPECT_EQ(std::count(kBlock.begin(), kBlock.end(), 'L'), 9);
  EXPECT_EQ(std::count(kBlock.begin(), kBlock.end(), 'D'), 41);
  EXPECT_EQ(std::count(kBlock.begin(), kBlock.end(), 'U'), 41);
}

TEST(Walkgen, WritesTheFixedTestByteForByte) {
  const auto r = support::run("walkgen");
  ASSERT_TRUE(r.exited) << "signal " << r.signal;
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // 6 bytes of "10000\n", 100 * 100 letters and the final line feed make 10007.
  ASSERT_EQ(r.out.size(), 10007u);
  EXPECT_EQ(r.out, expected_output());
}

TEST(Walkgen, WordIsOneTokenOfRepeatedBlocks) {
  const std::string out = support::run("walkgen").out;
  // An assertion, because substr(6, ...) below throws when the output is shorter than six bytes.
  ASSERT_EQ(out.substr(0, 6), "10000\n");
  const std::string word = out.substr(6, 10000);
  EXPECT_EQ(word.find_first_not_of("RDLU"), std::string::npos);
  EXPECT_EQ(word.substr(0, 7), "RRRRRRR");
  EXPECT_EQ(word.substr(7, 1), "D");
  EXPECT_EQ(word.substr(word.size() - 3), "URR");
  for (std::size_t at = 100; at < word.size(); at += 100)
    EXPECT_EQ(word.compare(at, 100, word, 0, 100), 0) << "block at " << at;
  EXPECT_EQ(out.back(), '\n');
}

TEST(Walkgen, IgnoresCommandLineAndInput) {
  const std::vector<std::vector<std::string>> arg_sets = {{"1"}, {"seed", "42", "-x"}};
  for (const auto& args : arg_sets) {
    const auto r = support::run("walkgen", args, "5 7\nRDLU\n");
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected_output());
  }
}

}  // namespace
