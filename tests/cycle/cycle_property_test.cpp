// cycle3 and cycle1 against a brute force that compares the first P bytes of
// every start's step sequence; cycle2 against its smallest-byte rule, and
// against the brute force where its shortcut is exact (a single smallest
// byte, or k a multiple of n).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "cycle_expect.h"

namespace {

using cycle_test::Answer;

struct Case {
  int n = 0;
  std::int64_t k = 0;
  std::string word;
};

std::int64_t normalised(std::int64_t k, int n) { return ((k % n) + n) % n; }

// The step sequence from p, P bytes as signed values.
std::vector<int> sequence(const Case& t, int p) {
  std::int64_t k = normalised(t.k, t.n);
  int period = t.n / std::gcd(t.n, static_cast<int>(k));
  std::vector<int> bytes;
  for (int i = 0; i < period; ++i)
    bytes.push_back(static_cast<signed char>(t.word[(p + i * k) % t.n]));
  return bytes;
}

Answer smallest_sequences(const Case& t) {
  std::vector<std::vector<int>> all;
  for (int p = 0; p < t.n; ++p) all.push_back(sequence(t, p));
  const std::vector<int> least = *std::min_element(all.begin(), all.end());
  Answer a;
  for (int p = 0; p < t.n; ++p)
    if (all[p] == least) a.positions.push_back(p + 1);
  a.finite = a.positions.size() == 1;
  return a;
}

Answer smallest_bytes(const Case& t) {
  signed char least = static_cast<signed char>(t.word[0]);
  for (char c : t.word) least = std::min(least, static_cast<signed char>(c));
  Answer a;
  for (int p = 0; p < t.n; ++p)
    if (static_cast<signed char>(t.word[p]) == least) a.positions.push_back(p + 1);
  a.finite = a.positions.size() == 1;
  return a;
}

// Raw engine output only, so the tests are the same on every library.
Case random_test(std::mt19937& rng) {
  Case t;
  t.n = 1 + static_cast<int>(rng() % 40);
  switch (rng() % 4) {
    case 0: t.k = 1; break;
    case 1: t.k = static_cast<int>(rng() % 81) - 40; break;
    case 2: t.k = static_cast<std::int64_t>(t.n) * (rng() % 5) - static_cast<int>(rng() % 3); break;
    default: t.k = static_cast<std::int32_t>(rng()); break;
  }
  // Half the words repeat a short block, which gives long ties.
  std::string block;
  std::size_t block_length = rng() % 2 ? t.n : 1 + rng() % 4;
  for (std::size_t i = 0; i < block_length; ++i) block += "ab"[rng() % 2];
  while (static_cast<int>(t.word.size()) < t.n) t.word += block;
  t.word.resize(t.n);
  return t;
}

TEST(CycleSolverProperty, SolversAgreeWithBruteForceOnTwoLetterWords) {
  std::mt19937 rng(20240605);
  for (int round = 0; round < 100; ++round) {
    Case t = random_test(rng);
    std::string input = std::to_string(t.n) + " " + std::to_string(t.k) + " " + t.word + "\n";
    SCOPED_TRACE(input);
    Answer best = smallest_sequences(t);
    EXPECT_EQ(support::run("cycle3", {}, input).out, cycle_test::blank_after_each(best));
    EXPECT_EQ(support::run("cycle1", {}, input).out, cycle_test::blank_between(best));

    Answer shortcut = smallest_bytes(t);
    EXPECT_EQ(support::run("cycle2", {}, input).out, cycle_test::blank_after_each(shortcut));
    if (shortcut.positions.size() == 1 || normalised(t.k, t.n) == 0) {
      EXPECT_EQ(shortcut.positions, best.positions);
    }
  }
}

}  // namespace
