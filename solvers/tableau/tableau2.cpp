// tableau2: answers the tableau question by searching moves of m stacked
// items. Item 0 lies on the floor, items 1..m-1 form one stack on it (item 1
// on top, item k on item k + 1, item m - 1 on item 0). An item with nothing on
// it may move onto the item numbered one higher or to the floor, with at most
// n + 1 items on the floor. "YES" when items 1..m-1 can leave item 0 as one
// stack in their starting order.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "platform/big_stack.h"

const int kFloor = -1;

int n, m;
int64_t floor_limit;      // n + 1, exact: n = INT_MAX allows 2^31 floor items
std::vector<int> layout;  // layout[i]: item that i rests on, or kFloor
int on_floor;             // number of entries equal to kFloor

// Every entry but item 0's takes one of two values: the next higher item or
// the floor (item m - 1: item 0 or the floor). So the items on the floor,
// one bit each, identify a layout exactly; the visited set stores these bits.
std::string floor_bits;
std::set<std::string> visited;  // every layout the search has entered

// Item i has nothing on it. Only item i - 1 can ever rest on item i >= 1
// (items move onto the next higher item only, and item m - 1 starts on item
// 0), so this is the scan "no entry equals i" done in constant time.
static bool is_free(int i) { return i != 0 && layout[i - 1] != i; }

// Items met from item 1 down to the floor, item 1 included.
static int chain_length() {
  int length = 1;
  for (int item = 1; layout[item] != kFloor; item = layout[item]) ++length;
  return length;
}

// Marks item i as on the floor or not.
static void set_floor_bit(int i, bool on) {
  char& byte = floor_bits[static_cast<std::size_t>(i) / 8];
  const char bit = static_cast<char>(1 << (i % 8));
  byte = static_cast<char>(on ? byte | bit : byte & ~bit);
}

// Puts item i on `target`, keeping the floor count and bits; returns where it
// was.
static int place(int i, int target) {
  int old = layout[i];
  on_floor += (target == kFloor) - (old == kFloor);
  set_floor_bit(i, target == kFloor);
  layout[i] = target;
  return old;
}

// Depth-first search from the current layout; the layout is restored on return.
static bool search() {
  if (!visited.insert(floor_bits).second) return false;
  if (chain_length() == m - 1) return true;
  for (int i = 0; i < m; ++i) {
    if (!is_free(i)) continue;
    if (i < m - 1 && is_free(i + 1)) {
      int old = place(i, i + 1);
      bool won = search();
      place(i, old);
      if (won) return true;
    }
    int old = place(i, kFloor);
    bool won = on_floor <= floor_limit && search();
    place(i, old);
    if (won) return true;
  }
  return false;
}

// The starting stack: item 0 on the floor, 1 on 2, ..., m - 2 on m - 1, and
// m - 1 on item 0. Needs m >= 2.
static void build_start() {
  layout.assign(m, 0);  // item m - 1 rests on item 0
  layout[0] = kFloor;
  for (int k = 1; k <= m - 2; ++k) layout[k] = k + 1;
  floor_bits.assign(static_cast<std::size_t>(m) / 8 + 1, '\0');
  set_floor_bit(0, true);
  on_floor = 1;
}

static int body(int, char**) {
  std::scanf("%d %d", &n, &m);
  if (n == 0) {
    std::puts("NO");
    return 0;
  }
  // Fewer than two items leave nothing to search: answer by the meaning of
  // the question, m - 1 <= 2^(n-1), which holds for every n > 0. A negative n
  // allows no item on the floor, as in the search.
  if (m <= 1) {
    std::puts(n > 0 ? "YES" : "NO");
    return 0;
  }
  floor_limit = int64_t{n} + 1;
  try {
    build_start();
    visited.clear();
    std::puts(search() ? "YES" : "NO");
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "tableau2: not enough memory to search %d items\n", m);
    std::exit(2);
  }
  return 0;
}

PLATFORM_MAIN(body)
