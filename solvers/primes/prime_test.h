#pragma once

// The three trial-division tests of the prime-window solvers. They differ in
// the first rejection, the small accepted numbers and whether the square root
// itself is tried as a divisor. Every divisor d = 3, 4, 5, ... is tried in
// turn; an even d can never divide the odd x that reaches the loop, so only
// odd divisors are tried, which gives the same verdicts in half the steps.

#include <cstdint>

namespace primes {

// Tries odd divisors 3, 5, 7, ... while d*d <= x (or d*d < x when
// !include_root); x is odd and at least 5.
// Unsigned 32-bit arithmetic is exact here: d stays below 46343, so d * d
// fits, and 32-bit division is the fastest the hardware offers.
inline bool survives_trial_division(std::int32_t x, bool include_root) {
  const auto value = static_cast<std::uint32_t>(x);
  for (std::uint32_t d = 3; include_root ? d * d <= value : d * d < value; d += 2) {
    if (value % d == 0) return false;
  }
  return true;
}

// primes1 and primes4: exactly the primes.
inline bool accepts_prime(std::int32_t x) {
  if (x <= 1) return false;
  if (x <= 3) return true;
  if (x % 2 == 0) return false;
  return survives_trial_division(x, true);
}

// primes2: the primes, 4, and the squares of odd primes (the root is never tried).
inline bool accepts_prime_or_square(std::int32_t x) {
  if (x <= 1) return false;
  if (x <= 4) return true;
  if (x % 2 == 0) return false;
  return survives_trial_division(x, false);
}

// primes3: the primes and 1.
inline bool accepts_prime_or_one(std::int32_t x) {
  if (x <= 0) return false;
  if (x <= 3) return true;
  if (x % 2 == 0) return false;
  return survives_trial_division(x, true);
}

}  // namespace primes
