// radix1: the smallest of nine candidate bases, built from the input, that
// passes the acceptance test with one of four trial residues, or -1. All
// arithmetic wraps around 32 bits and the remainder truncates toward zero.
// Only the candidates are tried, so its answers can differ from radix2's.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/big_stack.h"
#include "solvers/radix/radix_io.h"
#include "solvers/radix/wrap32.h"

using radix::abs32;
using radix::add32;
using radix::mul32;
using radix::rem32;
using radix::sub32;

std::int32_t t, a, b, c, d;
std::int32_t m;
std::vector<std::int32_t> residues;
std::vector<std::int32_t> candidates;

// o is accepted with the trial residue x when o > m and both a == t*b + r and
// c == t*d + r modulo o, with r the residue of x. A candidate of 0 passes
// o > m only when m is negative; no remainder can take it, so it is rejected
// before any division.
static bool accepts(std::int32_t o, std::int32_t x) {
  if (o <= m) return false;
  if (o == 0) return false;
  const std::int32_t r = rem32(add32(rem32(x, o), o), o);
  if (rem32(add32(add32(mul32(t, b), r), o), o) != a) return false;
  return rem32(add32(add32(mul32(t, d), r), o), o) == c;
}

static void build_residues() {
  residues = {sub32(a, mul32(b, t)), sub32(c, mul32(t, d)), sub32(mul32(t, b), a),
              sub32(mul32(t, d), c)};
}

static void build_candidates() {
  candidates = {add32(m, 1)};
  for (std::int32_t e : residues) {
    candidates.push_back(abs32(add32(sub32(b, mul32(t, a)), e)));
    candidates.push_back(abs32(add32(sub32(d, mul32(t, c)), e)));
  }
  std::sort(candidates.begin(), candidates.end());
}

static int body(int, char**) {
  radix::read_input(t, a, b, c, d);
  build_residues();
  m = std::max({a, b, c, d});
  build_candidates();
  for (std::int32_t o : candidates) {
    for (std::int32_t x : residues) {
      if (accepts(o, x)) {
        radix::write_answer(o);
        return 0;
      }
    }
  }
  radix::write_answer(-1);
  return 0;
}

PLATFORM_MAIN(body)
