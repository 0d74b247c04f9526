/*
 * Runs seqgen with up to two parameters and compares its whole output with a sequence rebuilt here
 * from the count alone, so parameters may change only the length. Literal ends and sizes check
 * that rebuilt sequence independently.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

// The test seqgen must write for a count n.
std::string expected_test(int n) {
  std::string s = std::to_string(n) + "\n";
  // Even positions fall by 2 from 1000, odd ones stay 1000: n = 3 gives 1000, 1000, 998. At n =
  // 1000 the smallest value is 2.
  for (int i = 0; i < n; ++i) s += std::to_string(i % 2 ? 1000 : 1000 - i) + "\n";
  return s;
}

struct Case {
  std::vector<std::string> params;
  int n;
  // 0 leaves the size unchecked. For n = 125 it is 4 + 5 + 62 * 5 + 62 * 4 = 567.
  std::size_t bytes;
};

TEST(Seqgen, WritesTheTestOfItsCommandLine) {
  const std::vector<Case> cases = {
      {{}, 125, 567},      {{"1"}, 98, 445},   {{"u7"}, 1, 7},     {{"yk"}, 1000, 4453},
      {{"1", "2"}, 979, 0}, {{"12"}, 787, 0},  {{"abc"}, 321, 0}, {{"\xE9"}, 664, 0},
  };
  for (const auto& c : cases) {
    auto r = support::run("seqgen", c.params);
    const std::string label = testing::PrintToString(c.params);
    ASSERT_TRUE(r.exited) << label;
    EXPECT_EQ(r.status, 0) << label;
    EXPECT_EQ(r.err, "") << label;
    EXPECT_EQ(r.out, expected_test(c.n)) << label;
    if (c.bytes) {
      EXPECT_EQ(r.out.size(), c.bytes) << label;
    }
  }
}

TEST(Seqgen, KnownEndsAndSameBytesEveryRun) {
  EXPECT_EQ(support::run("seqgen", {"u7"}).out, "1\n1000\n");
  const std::string none = support::run("seqgen").out;
  EXPECT_EQ(none.substr(0, 30), "125\n1000\n1000\n998\n1000\n996\n100");
  EXPECT_TRUE(none.ends_with("\n1000\n878\n1000\n876\n"));
  const std::string yk = support::run("seqgen", {"yk"}).out;
  EXPECT_TRUE(yk.ends_with("\n2\n1000\n"));
  EXPECT_TRUE(support::run("seqgen", {"1"}).out.ends_with("\n904\n1000\n"));
  EXPECT_EQ(support::run("seqgen", {"yk"}).out, yk);
  EXPECT_NE(support::run("seqgen", {""}).out, none);  // an empty parameter counts
  EXPECT_EQ(support::run("seqgen", {}, "ignored input").out, none);
}

}  // namespace
