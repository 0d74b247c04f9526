// tableau4: answers the tableau question from a table of split depths.
// d(j) is the least depth of splitting j units in two, recursively, down to
// single units (a unit has depth 1). The first count whose depth exceeds n is
// the threshold: "YES" when m is at most that count. Counts above 1000 do not
// fit the table, so n >= 11 stops through the assertion of the scan.
#undef NDEBUG
#include <cassert>
#include <cstdint>
#include <cstdio>

#include "platform/big_stack.h"

const int maxk = 1001;  // table size: counts 0..1000

int n, m;
int64_t L;    // n + 1, exact: n = INT_MAX leaves every depth below it
int d[maxk];  // d[j] for j = 1..1000; d[0] is unused

static void fill_depths() {
  d[1] = 1;
  for (int j = 2; j < maxk; ++j) {
    d[j] = 1000000000;
    for (int a = 1; a <= j / 2; ++a) {
      int candidate = (d[a] > d[j - a] ? d[a] : d[j - a]) + 1;
      if (candidate < d[j]) d[j] = candidate;
    }
  }
}

// First count whose depth reaches L, or maxk when there is none.
static int first_count_beyond() {
  int k = 1;
  while (k < maxk && d[k] < L) ++k;
  return k;
}

static int body(int, char**) {
  std::scanf("%d %d", &n, &m);
  L = int64_t{n} + 1;
  fill_depths();
  int k = first_count_beyond();
  // The assertion reports itself as line 75 of tableau4.
#line 75 "tableau4"
  assert(k < maxk);
  std::puts(k >= m ? "YES" : "NO");
  return 0;
}

PLATFORM_MAIN(body)
