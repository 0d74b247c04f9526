/*
 * Runs the updown program on two counts, A rises and B falls, and checks the line it writes. Small
 * inputs are compared with exact lines, which fixes the order of the program's shuffles as well as
 * the validity of its answers. Larger ones go through a chain of helpers: one runs the program and
 * returns its output, one parses that into numbers, and two judge the numbers as a permutation and
 * by their neighbouring pairs. Lengths out of range must end with status 2 and a message.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

// Runs updown on the given input and expects a normal end.
std::string arrangement_line(const std::string& input) {
  const auto r = support::run("updown", {}, input);
  EXPECT_TRUE(r.exited) << "signal " << r.signal << " " << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return r.out;
}

// Splits a written line into its values, checking the format on the way:
// every value is plain decimal digits without a leading zero followed by one
// blank, and the line ends with a newline.
std::vector<std::int64_t> parse_line(const std::string& line) {
  std::vector<std::int64_t> values;
  // The shortest good line is "1 \n", three bytes. This check doesn't stop the parse, so the loop
  // below must cope with a bad ending by itself.
  EXPECT_TRUE(line.size() >= 3 && line.substr(line.size() - 2) == " \n") << line;
  std::size_t at = 0;
  // Stops with `at` on the final newline: for "2 1 \n" it goes 0, 2, 4, and 4 + 1 is no longer
  // below the size 5.
  while (at + 1 < line.size()) {
    const std::size_t blank = line.find(' ', at);
    // blank == at means an empty value; returning here keeps digits[0] and stoll below from
    // meeting an empty string.
    if (blank == std::string::npos || blank == at) {
      ADD_FAILURE() << "malformed line near byte " << at;
      return values;
    }
    const std::string digits = line.substr(at, blank - at);
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << digits;
    EXPECT_NE(digits[0], '0') << digits;
    values.push_back(std::stoll(digits));
    at = blank + 1;
  }
  return values;
}

bool is_permutation_of_1_to_n(const std::vector<std::int64_t>& values) {
  std::vector<bool> seen(values.size() + 1, false);
  for (std::int64_t v : values) {
    // The range test comes first so that seen[v] is indexed only within 1..n. With n values, all
    // in range and none repeated, each number must occur once, so no final scan of `seen` is
    // needed.
    if (v < 1 || v > static_cast<std::int64_t>(values.size()) || seen[v]) return false;
    seen[v] = true;
  }
  return true;
}

struct Counts {
  int rises = 0, falls = 0;
};

Counts count_pairs(const std::vector<std::int64_t>& values) {
  Counts c;
  // Equal neighbours would count as a fall; a permutation has none.
  for (std::size_t i = 1; i < values.size(); ++i) (values[i - 1] < values[i] ? c.rises : c.falls)++;
  return c;
}

struct Row {
  const char* input;
  const char* line;
};

TEST(Updown, WritesTheKnownArrangementsForSmallCounts) {
  const Row rows[] = {
      {"0 0", "1 \n"},          {"1 0", "1 2 \n"},
      {"0 1", "2 1 \n"},        {"1 1", "2 3 1 \n"},
      {"2 1", "2 4 1 3 \n"},    {"1 2", "3 1 4 2 \n"},
      {"3 0", "1 2 3 4 \n"},    {"0 3", "4 3 2 1 \n"},
      {"3 3", "4 3 6 1 5 7 2 \n"}, {"5 2", "1 5 2 6 3 4 7 8 \n"},
      {"4 0", "1 2 3 4 5 \n"},
  };
  for (const Row& row : rows) EXPECT_EQ(arrangement_line(row.input), row.line) << row.input;
}

TEST(Updown, SpentBudgetWritesTheLastShuffleUntested) {
  const std::string line = arrangement_line("20 0\n");
  EXPECT_EQ(line, "8 19 5 20 16 9 10 21 12 2 3 11 15 7 6 1 4 18 17 13 14 \n");
  const auto values = parse_line(line);
  EXPECT_TRUE(is_permutation_of_1_to_n(values));
  // Only the sorted order of 21 values has 20 rises; this line has 10, so it can't be a found
  // answer.
  EXPECT_NE(count_pairs(values).rises, 20);
}

TEST(Updown, EveryFoundArrangementHasTheAskedRisesAndFalls) {
  for (int a = 0; a <= 7; ++a) {
    for (int b = 0; a + b <= 7; ++b) {
      SCOPED_TRACE("A=" + std::to_string(a) + " B=" + std::to_string(b));
      const auto values = parse_line(arrangement_line(std::to_string(a) + " " + std::to_string(b)));
      // Fatal, because the counts below mean something only for A + B + 1 values, which have A + B
      // neighbouring pairs.
      ASSERT_EQ(values.size(), static_cast<std::size_t>(a + b + 1));
      EXPECT_TRUE(is_permutation_of_1_to_n(values));
      const Counts c = count_pairs(values);
      EXPECT_EQ(c.rises, a);
      EXPECT_EQ(c.falls, b);
    }
  }
}

// The counts are read as the C reader's "%d%d" reads them: a count that
// cannot be read stays 0, and nothing is read after the first failure.
TEST(Updown, UnreadCountsStayZero) {
  const Row rows[] = {
      {"", "1 \n"},          {" \n\t ", "1 \n"},         {"x 5", "1 \n"},
      {"- 1", "1 \n"},       {"3", "1 2 3 4 \n"},        {"3 x", "1 2 3 4 \n"},
      {"1,1", "1 2 \n"},     {"+1 -0", "1 2 \n"},        {"\n\t2\n 1 junk 9", "2 4 1 3 \n"},
      {"0003 0000", "1 2 3 4 \n"}, {"0 1 7 7", "2 1 \n"},
  };
  for (const Row& row : rows) EXPECT_EQ(arrangement_line(row.input), row.line) << row.input;
}

// A negative count can never be met: the whole budget is spent and the last
// shuffle is written.
TEST(Updown, NegativeCountWritesAPermutation) {
  // The length is still A + B + 1, here a single value with nothing to shuffle.
  EXPECT_EQ(arrangement_line("-1 1"), "1 \n");
  for (const char* input : {"-1 3", "4 -2", "-5 12"}) {
    SCOPED_TRACE(input);
    const auto values = parse_line(arrangement_line(input));
    EXPECT_TRUE(is_permutation_of_1_to_n(values));
  }
  EXPECT_EQ(parse_line(arrangement_line("-1 3")).size(), 3u);
}

TEST(Updown, LongestArrangementFitsTheBuffer) {
  const std::string line = arrangement_line("1000009 0");
  const auto values = parse_line(line);
  // 1000009 + 0 + 1 is the longest length accepted; the next test has one more rejected.
  ASSERT_EQ(values.size(), 1000010u);
  EXPECT_TRUE(is_permutation_of_1_to_n(values));
}

TEST(Updown, LengthOutsideTheRangeIsRejected) {
  const char* inputs[] = {
      "-1 -1",        "0 -1",        "-1000 999",   "1000010 0",
      "0 1000010",    "500005 500005", "2147483647 2147483647",
      "-2147483648 -2147483648", "-2147483648 2147483647", "2147483647 1",
      "2147483648 0", "0 -2147483649", "99999999999999999999 1",
  };
  for (const char* input : inputs) {
    SCOPED_TRACE(input);
    const auto r = support::run("updown", {}, input);
    ASSERT_TRUE(r.exited) << "signal " << r.signal << " " << r.err;
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("updown: ", 0), 0u) << r.err;
    // The first newline must be the last byte, so the message is one line. Empty output would pass
    // here, as npos equals size() - 1 then; the prefix check above rules it out.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
}

}  // namespace
