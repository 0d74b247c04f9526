/*
 * Compares three number tests (primes, primes plus 4 and odd prime squares, primes plus 1) with
 * slow trial division, then checks their totals up to 30000 against fixed counts that do not
 * depend on the helpers.
 */
#include "solvers/primes/prime_test.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

bool brute_prime(std::int64_t x) {
  if (x < 2) return false;
  for (std::int64_t d = 2; d * d <= x; ++d)
    if (x % d == 0) return false;
  return true;
}

// The root runs through odd numbers, so 4 gives false and the caller adds it; 9 gives p = 3, true,
// and 81 gives p = 9, false.
bool odd_prime_square(std::int64_t x) {
  for (std::int64_t p = 3; p * p <= x; p += 2)
    if (p * p == x) return brute_prime(p);
  return false;
}

std::vector<std::int32_t> sample() {
  std::vector<std::int32_t> xs;
  for (std::int32_t x = -50; x <= 30000; ++x) xs.push_back(x);
  // 46337 is prime and 46340 is not, so only the second of these squares is expected to pass.
  for (std::int32_t x : {2147483647, 2147483646, 2147395600 /* 46340^2 */, 2147117569 /* 46337^2 */,
                         -2147483647 - 1})
    xs.push_back(x);
  return xs;
}

TEST(PrimeTests, EachAcceptsExactlyItsNumbers) {
  for (std::int32_t x : sample()) {
    const bool prime = brute_prime(x);
    ASSERT_EQ(primes::accepts_prime(x), prime) << x;
    ASSERT_EQ(primes::accepts_prime_or_square(x), prime || x == 4 || odd_prime_square(x)) << x;
    ASSERT_EQ(primes::accepts_prime_or_one(x), prime || x == 1) << x;
  }
}

TEST(PrimeTests, CountsUpTo30000) {
  int exact = 0, with_squares = 0, with_one = 0;
  for (std::int32_t x = 1; x <= 30000; ++x) {
    exact += primes::accepts_prime(x);
    with_squares += primes::accepts_prime_or_square(x);
    with_one += primes::accepts_prime_or_one(x);
  }
  EXPECT_EQ(exact, 3245);
  EXPECT_EQ(with_squares, 3245 + 40);  // 4 and the squares of the 39 odd primes up to 173
  EXPECT_EQ(with_one, 3246);
}

}  // namespace
