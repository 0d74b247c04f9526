// primes1: first window of n numbers in 1..30000 holding exactly k primes.
#include "platform/big_stack.h"
#include "solvers/primes/prime_test.h"
#include "solvers/primes/sliding_search.h"

static int body(int, char**) { return primes::sliding_main("primes1", primes::accepts_prime); }

PLATFORM_MAIN(body)
