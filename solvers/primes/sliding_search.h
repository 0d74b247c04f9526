#pragma once

// The search of the sliding solvers: count the accepted numbers of the first
// window, then move the window one step at a time, adding the number that
// enters and removing the one that leaves. Writes the first window whose count
// is k, or -1.

#include <cstdint>

#include "solvers/primes/window_io.h"

namespace primes {

template <class Accepts>
int sliding_main(const char* program, Accepts accepts) {
  const Query q = read_query(program);
  if (q.n > kUpper) {
    write_no_window();
    return 0;
  }
  std::int32_t count = 0;
  for (std::int32_t x = 1; x < q.n; ++x) count += accepts(x);
  // 64-bit start so that the loop's end test cannot overflow; every value
  // handed to the test (s + n - 1 and s - 1) fits 32 bits.
  const std::int64_t last = last_start(q.n);
  for (std::int64_t s = 1; s <= last; ++s) {
    count += accepts(static_cast<std::int32_t>(s + q.n - 1));
    count -= accepts(static_cast<std::int32_t>(s - 1));
    if (count == q.k) {
      write_window(static_cast<std::int32_t>(s), q.n);
      return 0;
    }
  }
  write_no_window();
  return 0;
}

}  // namespace primes
