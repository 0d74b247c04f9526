// primes_validator: checks one test of the prime-window problem on standard
// input: n and k, on two lines as chance writes them, or on one line. n runs
// from 1 to 30000 (a window lies within 1..30000); k is any 32-bit value
// (every solver answers -1 for a count that no window has).

#include <cstdint>

#include "strict_reader.h"

void check_primes(strict::Reader& in) {
  in.read_int("n", 1, 30000);
  in.expect_blank_or_line_end();
  in.read_int("k", INT32_MIN, INT32_MAX);
  in.expect_line_end();
  in.expect_end();
}

int main() { return strict::validator_main(check_primes); }
