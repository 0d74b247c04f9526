#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "solvers/radix/radix_limits.h"
#include "solvers/radix/wrap32.h"
#include "support/run_program.h"

namespace {

// Runs a radix solver and returns its line, expecting a normal, silent end.
std::string answer(const char* program, const std::string& input) {
  const auto r = support::run(program, {}, input);
  EXPECT_TRUE(r.exited) << program << " signal " << r.signal << " " << r.err;
  EXPECT_EQ(r.status, 0) << program << " " << r.err;
  EXPECT_EQ(r.err, "") << program;
  return r.out;
}

struct Row {
  const char* input;
  const char* radix1;
  const char* radix2;
};

// The known answers, including the inputs on which the two part ways.
const Row kKnown[] = {
    {"0 3 5 3 2", "5\n", "5\n"},     {"1 1 1 1 1", "1\n", "1\n"},
    {"0 1 2 3 4", "-1\n", "-1\n"},   {"1 10 1 1 10", "18\n", "18\n"},
    {"3 1 2 2 7", "7\n", "7\n"},     {"-2 1 1 3 3", "6\n", "6\n"},
    {"2 1 2 1 6", "-1\n", "8\n"},    {"2 1 5 5 1", "12\n", "6\n"},
    {"5 1 11 1 1", "50\n", "25\n"},  {"4 1 6 6 1", "25\n", "-1\n"},
};

TEST(Radix, KnownAnswers) {
  for (const Row& row : kKnown) {
    EXPECT_EQ(answer("radix1", row.input), row.radix1) << row.input;
    EXPECT_EQ(answer("radix2", row.input), row.radix2) << row.input;
  }
}

// The first base in m + 1 .. 2m + 12 dividing (c - a) - t(d - b), any base
// (so m + 1) when that difference is 0: what radix2 finds for t >= 0 and
// values of at least 1 while nothing wraps.
std::int64_t plain_search(std::int64_t t, std::int64_t a, std::int64_t b, std::int64_t c,
                          std::int64_t d) {
  --a, --b, --c, --d;
  const std::int64_t m = std::max({a, b, c, d});
  const std::int64_t diff = (c - a) - t * (d - b);
  for (std::int64_t o = m + 1; o <= 2 * m + 12; ++o)
    if (diff % o == 0) return o;
  return -1;
}

std::string input_of(const std::vector<int>& v) {
  std::string s;
  for (int x : v) s += std::to_string(x) + " ";
  return s;
}

// For t = 0 and t = 1 with values of at least 1 the two solvers agree, and
// both find what the plain search finds: every input with values 1..3, and a
// fixed sample of larger ones.
TEST(Radix, AgreeForTZeroAndOne) {
  std::vector<std::vector<int>> inputs;
  for (int t = 0; t <= 1; ++t)
    for (int a = 1; a <= 3; ++a)
      for (int b = 1; b <= 3; ++b)
        for (int c = 1; c <= 3; ++c)
          for (int d = 1; d <= 3; ++d) inputs.push_back({t, a, b, c, d});
  std::mt19937 gen(12345);
  std::uniform_int_distribution<int> value(1, 40);
  for (int i = 0; i < 20; ++i) inputs.push_back({i % 2, value(gen), value(gen), value(gen), value(gen)});
  for (const auto& v : inputs) {
    const std::string in = input_of(v);
    const std::string expected = std::to_string(plain_search(v[0], v[1], v[2], v[3], v[4])) + "\n";
    ASSERT_EQ(answer("radix2", in), expected) << in;
    ASSERT_EQ(answer("radix1", in), expected) << in;
  }
}

// For larger t radix2 still finds the plain search's base; radix1 writes -1
// or a base above m that divides the difference, never one below radix2's.
TEST(Radix, LargerTStaysWithinThePlainAnswer) {
  std::mt19937 gen(99);
  std::uniform_int_distribution<int> value(1, 6);
  for (int t = 2; t <= 5; ++t) {
    for (int i = 0; i < 8; ++i) {
      const int a = value(gen), b = value(gen), c = value(gen), d = value(gen);
      const std::string in = input_of({t, a, b, c, d});
      const std::int64_t plain = plain_search(t, a, b, c, d);
      ASSERT_EQ(answer("radix2", in), std::to_string(plain) + "\n") << in;
      const std::int64_t o = std::stoll(answer("radix1", in));
      if (o == -1) continue;
      const std::int64_t m = std::max({a, b, c, d}) - 1;
      const std::int64_t diff = (c - a) - std::int64_t{t} * (d - b);
      EXPECT_GT(o, m) << in;
      EXPECT_EQ(diff % o, 0) << in;
      if (plain != -1) {
        EXPECT_GE(o, plain) << in;
      }
    }
  }
}

// Every missing number stays 0; so does text that is not a number, and all
// numbers after it. Nothing after the fifth number is read.
TEST(Radix, UnsuppliedNumbersStayZero) {
  const std::vector<std::pair<std::string, std::string>> same = {
      {"1 abc 1 1 1", "1"},         {"2 1 x 1 6", "2 1"},
      {"2 1 2 1 6 junk 7", "2 1 2 1 6"}, {"\n 2\t1\n2 1 6 1 1", "2 1 2 1 6"},
      {"5 -", "5"},                 {"", "0 0 0 0 0"},
  };
  for (const auto& [given, equivalent] : same) {
    EXPECT_EQ(answer("radix1", given), answer("radix1", equivalent)) << given;
    EXPECT_EQ(answer("radix2", given), answer("radix2", equivalent)) << given;
  }
}

// Base 0 is never tried: with all values 0 or less the range of radix2 runs
// through 0, and radix1's candidates can be 0. Negative bases above m are
// tried like any other.
TEST(Radix, BaseZeroIsPassedOver) {
  const Row rows[] = {
      {"", "-1\n", "-1\n"},                 // m = -1: bases 0..10, 0 passed over
      {"5", "-1\n", "2\n"},                 // at o = 2, v = -3 rem 2 = -1 = c
      {"3 -5 0 -2 -4", "-1\n", "5\n"},      // m = -1
      {"0 -10 -10 -10 -10", "-1\n", "-1\n"},  // m = -11: the range is -10 only
      {"0 -11 -11 -11 -11", "-1\n", "-1\n"},  // m = -12: an empty range
      {"0 1 1 1 1", "1\n", "1\n"},          // m = 0: base 1 takes everything
  };
  for (const Row& row : rows) {
    EXPECT_EQ(answer("radix1", row.input), row.radix1) << "[" << row.input << "]";
    EXPECT_EQ(answer("radix2", row.input), row.radix2) << "[" << row.input << "]";
  }
}

// Values at the ends of the 32-bit range wrap: -2147483648 reduced by one is
// 2147483647, so m + 1 wraps to -2147483648 and 2m + 12 to 10; radix2 then
// scans from -2147483648 up, where the truncating remainder is defined.
TEST(Radix, WrapAroundAtTheEndsOfTheRange) {
  const Row rows[] = {
      {"0 -2147483648 1 1 1", "-1\n", "-2147483647\n"},
      {"1 9 -2147483648 11 -2147483648", "-1\n", "-2147483647\n"},
      {"-2147483648 -2147483648 -2147483648 -2147483648 -2147483648", "-1\n", "-2147483648\n"},
      {"0 -2147483648 -2147483648 -2147483648 -2147483648", "-1\n", "-2147483648\n"},
      {"2147483647 2147483647 2147483647 2147483647 2147483647", "-1\n", "-1\n"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(answer("radix1", row.input), row.radix1) << row.input;
    EXPECT_EQ(answer("radix2", row.input), row.radix2) << row.input;
  }
  // Any mix of extreme values ends normally with one line. (radix1 only: a
  // wrapped range can make radix2 scan 2^31 bases, which is its nature.)
  const std::vector<std::int64_t> extremes = {INT_MIN, INT_MIN + 1, -13, -12, -11, -1, 0,
                                              1,       2,           65536, INT_MAX - 1, INT_MAX};
  std::mt19937 gen(7);
  std::uniform_int_distribution<std::size_t> pick(0, extremes.size() - 1);
  for (int i = 0; i < 20; ++i) {
    std::string in;
    for (int k = 0; k < 5; ++k) in += std::to_string(extremes[pick(gen)]) + " ";
    const std::string out = answer("radix1", in);
    EXPECT_TRUE(!out.empty() && out.back() == '\n') << in;
  }
}

// A number beyond 32 bits reads as the nearest end of the range and stops
// the stream: the numbers after it stay 0. The programs answer on those
// values, silently, as the stream extraction defines.
TEST(Radix, NumberBeyondThirtyTwoBitsReadsAsTheNearestEnd) {
  struct Row {
    const char* input;
    const char* radix1;
    const char* radix2;
  };
  const std::vector<Row> rows = {
      {"0 1 3 1 99999999999", "2147483647\n", "-1\n"},
      {"1 1 1 1 99999999999", "-1\n", "-1\n"},
      {"1 1 1 1 99999999999999999999", "-1\n", "-1\n"},
      {"2147483648 1 1 1 1", "4\n", "2\n"},                 // t = INT_MAX, the rest 0
      {"1 -2147483649 1 1 1", "-1\n", "-1073741824\n"},      // a = INT_MIN, the rest 0
      {"-99999999999 1 2 1 6", "2\n", "2\n"},               // t = INT_MIN, the rest 0
  };
  for (const auto& row : rows) {
    for (const char* program : {"radix1", "radix2"}) {
      const auto r = support::run(program, {}, row.input);
      ASSERT_TRUE(r.exited) << program << " signal " << r.signal;
      EXPECT_EQ(r.status, 0) << program << " " << row.input;
      EXPECT_EQ(r.out, std::string(program) == "radix1" ? row.radix1 : row.radix2) << program << " " << row.input;
      EXPECT_EQ(r.err, "") << program << " " << row.input;
    }
  }
}

TEST(Radix, RemainderTruncatesAndArithmeticWraps) {
  using namespace radix;
  EXPECT_EQ(rem32(-7, 3), -1);
  EXPECT_EQ(rem32(7, -3), 1);
  EXPECT_EQ(rem32(INT_MIN, -1), 0);
  EXPECT_EQ(rem32(5, INT_MIN), 5);
  EXPECT_EQ(add32(INT_MAX, 1), INT_MIN);
  EXPECT_EQ(sub32(INT_MIN, 1), INT_MAX);
  EXPECT_EQ(mul32(2, 1 << 30), INT_MIN);
  EXPECT_EQ(abs32(INT_MIN), INT_MIN);
  EXPECT_EQ(abs32(-5), 5);
}

}  // namespace

// ---- the valid tests' bound: nothing wraps in either search ----------------

// Both searches in 64-bit arithmetic, each step through `at`, which keeps the
// largest magnitude any sum, difference, product or remainder reaches.
struct Exact {
  std::int64_t t, a, b, c, d, m;
  std::int64_t largest = 0;

  Exact(std::int64_t t_, const std::int64_t v[4])
      : t(t_), a(v[0] - 1), b(v[1] - 1), c(v[2] - 1), d(v[3] - 1), m(std::max({a, b, c, d})) {}

  std::int64_t at(std::int64_t x) {
    largest = std::max(largest, x < 0 ? -x : x);
    return x;
  }

  std::int64_t radix2() {
    const std::int64_t lower = at(m + 1), upper = at(at(2 * m) + 12);
    const std::int64_t X = at(a - at(b * t)), Y = at(d * t);
    for (std::int64_t o = lower; o <= upper; ++o) {
      const std::int64_t r = at(at(X + o) % o);
      if (at(at(at(r + Y) + o) % o) == c) return o;
    }
    return -1;
  }

  std::int64_t radix1() {
    const std::int64_t residues[] = {at(a - at(b * t)), at(c - at(t * d)), at(at(t * b) - a),
                                     at(at(t * d) - c)};
    std::vector<std::int64_t> candidates = {at(m + 1)};
    for (std::int64_t e : residues) {
      candidates.push_back(std::llabs(at(at(b - at(t * a)) + e)));
      candidates.push_back(std::llabs(at(at(d - at(t * c)) + e)));
    }
    std::sort(candidates.begin(), candidates.end());
    for (std::int64_t o : candidates)
      for (std::int64_t x : residues) {
        if (o <= m) continue;
        const std::int64_t r = at(at(at(x % o) + o) % o);
        if (at(at(at(at(t * b) + r) + o) % o) != a) continue;
        if (at(at(at(at(t * d) + r) + o) % o) == c) return o;
      }
    return -1;
  }
};

// Every input with t in 0..6 and values in 1..7: no step of either search
// goes beyond (5t + 4)M + 24, the bound the validator keeps under 2^31.
TEST(RadixLimits, NoStepOfEitherSearchExceedsTheValidatorsBound) {
  for (std::int64_t t = 0; t <= 6; ++t) {
    std::int64_t v[4];
    for (v[0] = 1; v[0] <= 7; ++v[0])
      for (v[1] = 1; v[1] <= 7; ++v[1])
        for (v[2] = 1; v[2] <= 7; ++v[2])
          for (v[3] = 1; v[3] <= 7; ++v[3]) {
            Exact e(t, v);
            e.radix1();
            e.radix2();
            const std::int64_t bound = (5 * t + 4) * e.m + 24;
            ASSERT_LE(e.largest, bound) << "t " << t << " values " << v[0] << " " << v[1] << " "
                                        << v[2] << " " << v[3];
          }
  }
}

// At the edge of the bound the solvers answer as exact arithmetic does.
TEST(RadixLimits, TheSolversAgreeWithExactArithmeticAtTheEdge) {
  for (std::int64_t t : {std::int64_t{1000}, std::int64_t{100000}, std::int64_t{INT32_MAX}}) {
    const std::int64_t most = radix::largest_value_for(t);
    ASSERT_TRUE(radix::fits_without_wrap(t, most));
    ASSERT_FALSE(radix::fits_without_wrap(t, most + 1));
    const std::int64_t below = std::max<std::int64_t>(1, most - 1);
    for (const auto& row : std::vector<std::vector<std::int64_t>>{
             {most, 1, 1, most}, {1, most, most, 1}, {most, most, 1, below}, {1, below, most, most}}) {
      const std::int64_t v[4] = {row[0], row[1], row[2], row[3]};
      Exact e(t, v);
      std::string input = std::to_string(t);
      for (std::int64_t x : v) input += " " + std::to_string(x);
      EXPECT_EQ(answer("radix1", input + "\n"), std::to_string(e.radix1()) + "\n") << input;
      EXPECT_EQ(answer("radix2", input + "\n"), std::to_string(e.radix2()) + "\n") << input;
    }
  }
}
