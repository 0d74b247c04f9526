/*
 * Runs primes1 to primes4 as child processes and checks the line each writes for a length n and a
 * count k. The answer is the first start s from 1 to 30001 - n whose window s..s + n - 1 has the
 * count k, or -1 if there is none. The first three programs differ in which numbers count, while
 * primes4 is held to primes1's answers for positive n. Input without two usable integers must end
 * with status 2 and an empty standard output.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

// Returns the output with its line end, so callers append one to the expected line. The checks are
// EXPECT because ASSERT cannot be used in a function that returns a value.
std::string answer(const std::string& program, const std::string& input) {
  auto r = support::run(program, {}, input);
  EXPECT_TRUE(r.exited && r.status == 0) << program << " < " << input << ": " << r.err;
  EXPECT_EQ(r.err, "") << program;
  return r.out;
}

struct Row {
  std::string input;
  std::string p1, p2, p3;  // lines of primes1, primes2, primes3 (without the line end)
};

TEST(SlidingSolvers, WriteTheFirstWindowForEachTest) {
  // For "2 1" primes1 stops at 1..2, where only 2 counts; primes3 also counts 1, finds two numbers
  // in 1..2 and in 2..3, and goes on to 3..4. For "-5 -1" the end is 3 - 5 - 1 = -3, and the count
  // of -1 fits a total that starts at 0 and loses one when 2 leaves the window.
  const std::vector<Row> rows = {
      {"1 0", "1 1", "1 1", "4 4"},
      {"1 1", "2 2", "2 2", "1 1"},
      {"2 0", "8 9", "14 15", "8 9"},
      {"2 1", "1 2", "1 2", "3 4"},
      {"3 3", "-1", "2 4", "1 3"},
      {"5 3", "1 5", "4 8", "2 6"},
      {"10 0", "114 123", "200 209", "114 123"},
      {"100 0", "-1", "-1", "-1"},
      {"29999 3245", "1 29999", "-1", "2 30000"},
      {"30000 3245", "1 30000", "-1", "-1"},
      {"30000 3246", "-1", "-1", "1 30000"},
      {"30000 3285", "-1", "1 30000", "-1"},
      {"30001 0", "-1", "-1", "-1"},
      {"0 0", "1 0", "1 0", "1 0"},
      {"0 1", "-1", "-1", "-1"},
      {"-5 -1", "3 -3", "3 -3", "2 -4"},
      {"10 11", "-1", "-1", "-1"},   // more than n
      {"10 -1", "-1", "-1", "-1"},   // negative with n >= 1
      {"\n  7\n\n\t2 trailing", "4 10", "10 16", "4 10"},  // any white space, rest unread
      {"+2 +1", "1 2", "1 2", "3 4"},
      {"-2147453646 0", "1 -2147453646", "1 -2147453646", "1 -2147453646"},  // most negative n
  };
  for (const auto& row : rows) {
    EXPECT_EQ(answer("primes1", row.input), row.p1 + "\n") << row.input;
    EXPECT_EQ(answer("primes2", row.input), row.p2 + "\n") << row.input;
    EXPECT_EQ(answer("primes3", row.input), row.p3 + "\n") << row.input;
  }
}

TEST(RecountingSolver, WritesTheFirstWindowForEachTest) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"1 0", "1 1"},   {"1 1", "2 2"},           {"2 0", "8 9"},    {"3 3", "-1"},
      {"10 0", "114 123"}, {"30000 3245", "1 30000"}, {"30001 0", "-1"}, {"0 0", "1 0"},
      {"-5 0", "1 -5"}, {"-5 -1", "-1"},          {"0 -1", "-1"},    {"-5 2", "-1"},
      {"-2147453646 0", "1 -2147453646"},
  };
  for (const auto& [input, line] : rows) EXPECT_EQ(answer("primes4", input), line + "\n") << input;
}

TEST(RecountingSolver, AgreesWithTheSlidingSolverForPositiveLengths) {
  // Length 30000 leaves start 1 alone, while 29000 leaves 1001 starts.
  for (int n : {1, 2, 3, 4, 7, 20, 100, 333, 29000, 30000}) {
    for (int k : {-1, 0, 1, 2, 3, 5, 8, 13, 40, 3000, 3245}) {
      const std::string input = std::to_string(n) + "\n" + std::to_string(k) + "\n";
      EXPECT_EQ(answer("primes4", input), answer("primes1", input)) << input;
    }
  }
}

TEST(RecountingSolver, DiffersForNegativeLengthsWithNegativeCounts) {
  for (const char* input : {"-5 -1", "-10 -2", "-100 -20"}) {
    EXPECT_EQ(answer("primes4", input), "-1\n") << input;
    EXPECT_NE(answer("primes1", input), "-1\n") << input;
  }
}

TEST(PrimeWindowSolvers, RefuseInputWithoutTwoIntegers) {
  // For n = -2147453647 the last start would be 30001 + 2147453647 = 2147483648, one past the
  // 32-bit maximum; -2147453646, accepted above, is the limit.
  const std::vector<std::string> inputs = {
      "", "   \n", "x", "5", "5 x", "5\n", "99999999999 1", "1 -99999999999",
      "-2147453647 0",  // the last start 30001 - n would leave the 32-bit range
      "-2147483648 0",
  };
  for (const char* program : {"primes1", "primes2", "primes3", "primes4"}) {
    for (const auto& input : inputs) {
      auto r = support::run(program, {}, input);
      EXPECT_TRUE(r.exited) << program << " < " << input;
      EXPECT_EQ(r.status, 2) << program << " < " << input;
      EXPECT_EQ(r.out, "") << program << " < " << input;
      EXPECT_NE(r.err.find(program), std::string::npos) << r.err;
      EXPECT_EQ(r.err.back(), '\n');
    }
  }
}

}  // namespace
