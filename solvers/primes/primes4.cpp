// primes4: the prime-window problem answered by counting the primes of every
// window afresh. It keeps no table and no running count between windows:
// its cost is what sets it apart from the sliding solvers.
#include <cstdint>

#include "platform/big_stack.h"
#include "solvers/primes/prime_test.h"
#include "solvers/primes/window_io.h"

static std::int32_t primes_in(std::int32_t first, std::int32_t last) {
  std::int32_t count = 0;
  for (std::int32_t x = first; x <= last; ++x) count += primes::accepts_prime(x);
  return count;
}

static int body(int, char**) {
  const primes::Query q = primes::read_query("primes4");
  if (q.n > primes::kUpper) {
    primes::write_no_window();
    return 0;
  }
  const std::int64_t last = primes::last_start(q.n);
  for (std::int64_t s = 1; s <= last; ++s) {
    // For n <= 0 the window is empty and counts 0.
    const auto first = static_cast<std::int32_t>(s);
    if (primes_in(first, static_cast<std::int32_t>(s + q.n - 1)) == q.k) {
      primes::write_window(first, q.n);
      return 0;
    }
  }
  primes::write_no_window();
  return 0;
}

PLATFORM_MAIN(body)
