// primes2: the sliding search with a test that also accepts 4 and the squares
// of odd primes.
#include "platform/big_stack.h"
#include "solvers/primes/prime_test.h"
#include "solvers/primes/sliding_search.h"

static int body(int, char**) {
  return primes::sliding_main("primes2", primes::accepts_prime_or_square);
}

PLATFORM_MAIN(body)
