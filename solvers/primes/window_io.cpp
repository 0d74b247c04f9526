/*
 * Turns standard input into a checked query and prints the answer; bad input exits here, so
 * callers need no error path.
 */
#include "solvers/primes/window_io.h"

#include <cstdlib>
#include <iostream>
#include <limits>

namespace primes {

Query read_query(const char* program) {
  Query q;
  if (!(std::cin >> q.n >> q.k)) {
    std::cerr << program << ": expected two 32-bit integers n and k on standard input\n";
    std::exit(2);
  }
  // Subtracting in 64 bits avoids overflow; the smallest n accepted is -2147453646.
  if (std::int64_t{kUpper} + 1 - q.n > std::numeric_limits<std::int32_t>::max()) {
    std::cerr << program << ": n = " << q.n
              << " is too negative: the window starts would leave the 32-bit range\n";
    std::exit(2);
  }
  return q;
}

// An empty window ends before its start: s = 1, n = 0 gives "1 0".
void write_window(std::int32_t s, std::int32_t n) {
  std::cout << s << ' ' << s + n - 1 << std::endl;
}

void write_no_window() { std::cout << "-1\n"; }

}  // namespace primes
