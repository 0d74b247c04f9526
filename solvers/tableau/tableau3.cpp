// tableau3: answers the tableau question in closed form. The largest count n
// allows is 2^(n-1); the row of powers of two is built by doubling and the
// answer is "YES" when m - 1, read as an unsigned 32-bit number, does not
// exceed it. So m <= 0 gives "NO" for 1 <= n <= 31.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/big_stack.h"

int n, m;
std::vector<uint32_t> capacity;  // capacity[e] = 2^e, e = 0..31

// Doubles while the doubled value still fits 32 unsigned bits.
static void build_capacity_row() {
  capacity.assign(1, 1u);
  while (uint64_t{capacity.back()} * 2 <= UINT32_MAX) capacity.push_back(capacity.back() * 2);
}

static bool answer() {
  // n < 0 has no entry in the row: "NO", as tableau2 answers every negative n.
  if (n <= 0) return false;
  build_capacity_row();
  if (n > static_cast<int>(capacity.size())) return true;
  uint32_t m_minus_1 = static_cast<uint32_t>(m) - 1u;
  return m_minus_1 <= capacity[n - 1];
}

static int body(int, char**) {
  std::scanf("%d %d", &n, &m);
  std::puts(answer() ? "YES" : "NO");
  return 0;
}

PLATFORM_MAIN(body)
