#pragma once

// Input and output shared by the prime-window solvers: n and k on standard
// input, one answer line on standard output.

#include <cstdint>

namespace primes {

inline constexpr std::int32_t kUpper = 30000;  // no window reaches past it

struct Query {
  std::int32_t n = 0;  // window length
  std::int32_t k = 0;  // wanted count
};

// Reads n and k by formatted extraction. Input that does not supply two
// 32-bit integers, or an n so negative that the last window start 30001 - n
// leaves the 32-bit range, is reported on standard error and ends the process
// with status 2.
Query read_query(const char* program);

// Writes "s s+n-1" and an end of line, flushed at once.
void write_window(std::int32_t s, std::int32_t n);

// Writes "-1\n" without an explicit flush.
void write_no_window();

// The last window start, 30001 - n (fits 32 bits for every accepted query).
inline std::int32_t last_start(std::int32_t n) {
  return static_cast<std::int32_t>(std::int64_t{kUpper} + 1 - n);
}

}  // namespace primes
