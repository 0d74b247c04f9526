#include <gtest/gtest.h>

#include <array>
#include <future>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

const char* const kSolvers[] = {"tableau1", "tableau2", "tableau3", "tableau4"};

// Expected outcomes in the tables below.
const std::string Y = "YES", N = "NO";
const std::string kAssert = "assert";  // tableau4 stops through its assertion
const std::string kSkip = "";          // not run: the search would take too long

void check(const std::string& program, const std::string& input, const support::RunResult& r,
           const std::string& expected) {
  SCOPED_TRACE(program + " < \"" + input + "\"");
  if (expected == kAssert) {
    EXPECT_TRUE(support::ended_by_assertion(r))
        << "exited " << r.exited << " status " << r.status << " signal " << r.signal;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(support::assertion_place("tableau4", 75)), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("k < maxk"), std::string::npos) << r.err;
    return;
  }
  EXPECT_TRUE(r.exited) << "signal " << r.signal << ": " << r.err;
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, expected + "\n");
}

// Runs the solvers whose expected outcome is not kSkip on the same input, side
// by side, and checks each outcome.
void expect_outcomes(const std::string& input, const std::array<std::string, 4>& expected) {
  std::array<std::future<support::RunResult>, 4> runs;
  for (int s = 0; s < 4; ++s)
    if (expected[s] != kSkip)
      runs[s] = std::async(std::launch::async,
                           [&input, s] { return support::run(kSolvers[s], {}, input); });
  for (int s = 0; s < 4; ++s)
    if (expected[s] != kSkip) check(kSolvers[s], input, runs[s].get(), expected[s]);
}

struct Row {
  std::string input;
  std::string t1, t2, t3, t4;  // outcome of tableau1 .. tableau4
};

TEST(TableauSolvers, AnswerEachTestAsDesigned) {
  const std::vector<Row> rows = {
      // Unreadable numbers stay 0; anything after the second number is ignored.
      {"", Y, N, N, Y},
      {"x 9", Y, N, N, Y},
      {"3 x", Y, Y, N, Y},
      {"4", Y, Y, N, Y},
      {"\n\t 5\n\n 17 trailing words", Y, Y, Y, Y},
      // n <= 0: the searches never succeed; the table's threshold is 1.
      {"0 0", Y, N, N, Y},
      {"0 1", Y, N, N, Y},
      {"0 2", Y, N, N, N},
      {"0 3", N, N, N, N},
      {"-5 1", Y, N, N, Y},
      {"-5 2", Y, N, N, N},
      {"-5 3", N, N, N, N},
      {"-2147483648 1", Y, N, N, Y},
      {"-2147483648 2147483647", N, kSkip, N, N},
      // The threshold 2^(n-1) + 1 and its neighbours.
      {"1 0", Y, Y, N, Y},
      {"1 1", Y, Y, Y, Y},
      {"1 2", Y, Y, Y, Y},
      {"1 3", N, N, N, N},
      {"2 3", Y, Y, Y, Y},
      {"2 4", N, N, N, N},
      {"3 5", Y, Y, Y, Y},
      {"3 6", N, N, N, N},
      {"4 9", Y, Y, Y, Y},
      {"4 10", N, N, N, N},
      {"5 17", Y, Y, Y, Y},
      {"5 18", N, N, N, N},
      {"7 2", kSkip, Y, Y, Y},
      {"3 100000", N, N, N, N},
      {"10 513", kSkip, kSkip, Y, Y},
      {"10 514", kSkip, kSkip, N, N},
      // Beyond the depth table.
      {"11 1025", kSkip, kSkip, Y, kAssert},
      {"11 1026", kSkip, kSkip, N, kAssert},
      {"11", kSkip, Y, N, kAssert},
      {"31 1073741825", kSkip, kSkip, Y, kAssert},
      {"31 1073741826", kSkip, kSkip, N, kAssert},
      {"32 1", kSkip, kSkip, Y, kAssert},
      {"32 2147483647", kSkip, kSkip, Y, kAssert},
      {"32 0", kSkip, Y, N, kAssert},
      {"32 -2147483648", kSkip, Y, Y, kAssert},
      {"33 0", kSkip, Y, Y, kAssert},
      {"2147483646 10", kSkip, Y, Y, kAssert},
      // m <= 0: tableau3 compares m - 1 unsigned; the others compare it
      // exactly, so the smallest m is below every count.
      {"3 -1", Y, Y, N, Y},
      {"3 -2147483648", Y, Y, N, Y},
      {"10 -7", kSkip, Y, N, Y},
      // n + 1 is exact at the largest n: tableau4's scan finds no count and
      // tableau2's floor has room for more items than any layout holds.
      {"2147483647 1", kSkip, Y, Y, kAssert},
      {"2147483647 2", kSkip, Y, Y, kAssert},
      {"2147483647 -2147483648", kSkip, Y, Y, kAssert},
  };
  for (const auto& row : rows) expect_outcomes(row.input, {row.t1, row.t2, row.t3, row.t4});
}

TEST(TableauSolvers, AgreeWithTheCapacityFormulaOnSmallTests) {
  // Under the sanitizers every run costs many times more; there the ends of
  // the range stand in for it (the thresholds are rows of the table above).
#ifdef __SANITIZE_ADDRESS__
  const bool thinned = true;
#else
  const bool thinned = false;
#endif
  for (int n = 1; n <= 5; ++n) {
    const int capacity = 1 << (n - 1);
    for (int m = 2; m <= 40; ++m) {
      if (thinned && m != 2 && m != 40) continue;
      const std::string& answer = m - 1 <= capacity ? Y : N;
      expect_outcomes(std::to_string(n) + " " + std::to_string(m),
                      {answer, answer, answer, answer});
    }
  }
}

TEST(Tableau1, CapacitySixSearchesMillionsOfStates) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "too slow under the sanitizers; the benchmark runs it";
#endif
  expect_outcomes("6 33", {Y, kSkip, kSkip, Y});
  expect_outcomes("6 34", {N, kSkip, kSkip, N});
}

}  // namespace
