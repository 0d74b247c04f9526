/*
 * Runs the program chance with fixed command lines and checks how it ends and what it writes.
 * Accepted command lines must give status 0 and a silent standard error; refused ones give status
 * 2 and a message, even where part of the output was already written. A last test passes one
 * generated test on to four solvers as their standard input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

struct Case {
  std::vector<std::string> args;
  std::string out;
};

// Exact outputs are compared, so the same command line must give the same draw in every run. An
// unknown mode is no refusal: the program stops after the line with n, still with status 0.
TEST(Chance, WritesTheTestOfEachMode) {
  const std::vector<Case> cases = {
      {{"100", "possible", "1"}, "100\n22\n"},
      {{"100", "possible", "2"}, "100\n26\n"},
      {{"100", "impossible", "3"}, "100\n29\n"},
      {{"100", "impossible", "0"}, "100\n4\n"},
      {{"100", "impossible", "-2"}, "100\n2\n"},
      {{"100", "impossible", "-100"}, "100\n0\n"},
      {{"100", "impossible", "1000"}, "100\n100\n"},  // capped at n
      {{"100", "impossible", "2147483647"}, "100\n100\n"},  // hi + k taken without wrapping
      {{"100", "rare", "0"}, "100\n26\n"},
      {{"100", "rare", "1"}, "100\n23\n"},
      {{"100", "rare", "1000"}, "100\n11\n"},
      {{"100", "rare", "-4"}, "100\n26\n"},
      {{"2", "rare", "0"}, "2\n2\n"},
      {{"2", "rare", "1"}, "2\n1\n"},
      {{"2", "rare", "2"}, "2\n0\n"},
      {{"1", "rare", "0"}, "1\n1\n"},
      {{"0", "possible", "7"}, "0\n0\n"},
      {{"0", "impossible", "5"}, "0\n0\n"},
      {{"0", "impossible", "-5"}, "0\n0\n"},
      {{"0", "rare", "3"}, "0\n0\n"},
      {{"30000", "possible", "1"}, "30000\n3245\n"},
      {{"30000", "rare", "5"}, "30000\n3245\n"},
      {{"30001", "rare", "1"}, "30001\n0\n"},
      {{"30001", "impossible", "5"}, "30001\n5\n"},
      {{"30001", "impossible", "-5"}, "30001\n29997\n"},
      {{"30001", "possible", "1"}, "30001\n30043\n"},
      {{"10", "other", "3"}, "10\n"},
      {{"10", "Possible", "3"}, "10\n"},  // mode words are case-sensitive
      {{"abc", "possible", "1"}, "0\n0\n"},
      {{"  +100xyz", "possible", "1"}, "100\n22\n"},  // atoi-style conversion
      {{"100", "possible", "1", "extra"}, "100\n22\n"},
      {{"2147483646", "rare", "1"}, "2147483646\n0\n"},
      {{"2147483646", "impossible", "-1"}, "2147483646\n2147483646\n"},
  };
  for (const auto& c : cases) {
    auto r = support::run("chance", c.args);
    const std::string label = testing::PrintToString(c.args);
    // An assertion here ends the whole test, so later rows do not run once a process fails to exit
    // normally.
    ASSERT_TRUE(r.exited) << label;
    EXPECT_EQ(r.status, 0) << label << r.err;
    EXPECT_EQ(r.err, "") << label;
    EXPECT_EQ(r.out, c.out) << label;
  }
}

TEST(Chance, RefusesUnusableCommandLines) {
  const std::vector<Case> cases = {
      {{}, ""},
      {{"100", "possible"}, ""},
      {{"-5", "possible", "1"}, "-5\n"},                // n is written before the refusal
      {{"2147483647", "rare", "1"}, "2147483647\n"},    // n + 1 would overflow
      {{"99999999999", "rare", "1"}, ""},               // beyond 32 bits
      {{"100", "rare", "-99999999999"}, "100\n"},
      {{"2147483646", "possible", "1"}, "2147483646\n"},  // lo + draw leaves 32 bits
  };
  for (const auto& c : cases) {
    auto r = support::run("chance", c.args);
    const std::string label = testing::PrintToString(c.args);
    ASSERT_TRUE(r.exited) << label;
    EXPECT_EQ(r.status, 2) << label;
    EXPECT_EQ(r.out, c.out) << label;
    // rfind from position 0 can match only at the start, so this is a prefix test; the wording
    // after it is left open.
    EXPECT_EQ(r.err.rfind("chance: ", 0), 0u) << label << r.err;
  }
}

TEST(Road, ChanceFeedsEveryPrimeWindowSolver) {
  const std::string test = support::run("chance", {"100", "possible", "1"}).out;
  ASSERT_EQ(test, "100\n22\n");
  // The first window of 100 holding 22; primes2 also counts 4 and odd prime squares.
  const std::vector<std::pair<const char*, const char*>> lines = {
      {"primes1", "20 119\n"}, {"primes2", "44 143\n"}, {"primes3", "20 119\n"},
      {"primes4", "20 119\n"}};
  // The window 20..119 has 100 numbers, 22 of them prime. 44..143 has only 20 primes, and 49 and
  // 121 bring primes2 to 22.
  for (const auto& [solver, line] : lines) {
    auto r = support::run(solver, {}, test);
    EXPECT_EQ(r.status, 0) << solver;
    EXPECT_EQ(r.out, line) << solver;
  }
}

}  // namespace
