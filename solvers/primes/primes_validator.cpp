// primes_validator: checks one test of the prime-window problem on standard
// input: n and k, on two lines as chance writes them, or on one line. n runs
// from 1 to 30000 (a window lies within 1..30000); k from 0 to n, the counts
// a window of n numbers can hold, which are the counts chance writes.

#include <cstdint>

#include "strict_reader.h"

void check_primes(strict::Reader& in) {
  const std::int64_t n = in.read_int("n", 1, 30000);
  in.expect_blank_or_line_end();
  in.read_int("k", 0, n);
  in.expect_line_end();
  in.expect_end();
}

int main() { return strict::validator_main(check_primes); }
