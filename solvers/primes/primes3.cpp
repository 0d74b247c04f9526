// primes3: the sliding search with a test that also accepts 1.
#include "platform/big_stack.h"
#include "solvers/primes/prime_test.h"
#include "solvers/primes/sliding_search.h"

static int body(int, char**) {
  return primes::sliding_main("primes3", primes::accepts_prime_or_one);
}

PLATFORM_MAIN(body)
