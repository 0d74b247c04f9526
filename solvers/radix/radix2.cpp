// radix2: the first base o in m + 1 .. 2m + 12 (both ends included) for which
// c == t*d + (a - b*t) modulo o under 32-bit wrap-around and the truncating
// remainder, or -1. Bases outside that range are never tried.
#include <algorithm>
#include <cstdint>

#include "platform/big_stack.h"
#include "solvers/radix/radix_io.h"
#include "solvers/radix/wrap32.h"

using radix::add32;
using radix::mul32;
using radix::rem32;
using radix::sub32;

std::int32_t t, a, b, c, d;
std::int32_t m, lower, upper;
std::int32_t X, Y;

// The congruence as the search evaluates it: the remainder keeps the sign of
// its left side, so a negative v never matches c.
static bool satisfies(std::int32_t o) {
  const std::int32_t r = rem32(add32(X, o), o);
  const std::int32_t v = rem32(add32(add32(r, Y), o), o);
  return v == c;
}

static int body(int, char**) {
  radix::read_input(t, a, b, c, d);
  m = std::max({a, b, c, d});
  lower = add32(m, 1);
  upper = add32(mul32(2, m), 12);
  if (lower > upper) {
    radix::write_answer(-1);
    return 0;
  }
  X = sub32(a, mul32(b, t));
  Y = mul32(d, t);
  // Every base of the range is tried, negative ones too (the remainder is
  // defined for them), except 0, which no remainder can take: a range that
  // runs through 0 (m < 0, or a wrapped m + 1) passes it over. The 64-bit
  // counter cannot overflow when upper is the largest 32-bit value.
  for (std::int64_t o = lower; o <= upper; ++o) {
    if (o != 0 && satisfies(static_cast<std::int32_t>(o))) {
      radix::write_answer(static_cast<std::int32_t>(o));
      return 0;
    }
  }
  radix::write_answer(-1);
  return 0;
}

PLATFORM_MAIN(body)
