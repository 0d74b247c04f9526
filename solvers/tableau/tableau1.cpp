// tableau1: answers the tableau question by exhaustive search. For a count t
// it asks whether a position game can be won with at most n occupied positions
// at a time, and binary-searches the largest winnable t over 1..10000.
//
// The game: a state is the set of occupied positions 0, 1, 2, ... A position p
// may be occupied or freed when p = 0 or p - 1 is occupied; the largest
// occupied position is never freed. The game is won for t when the only
// occupied position is t - 1.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <vector>

#include "platform/big_stack.h"

int n, m;
int t;                   // the count under test
std::vector<int> state;  // occupied positions, strictly increasing

// Set of occupancy masks (bit p set when position p is occupied) of states
// whose positions all lie below 63, so no mask equals the empty-slot marker.
// Open addressing with linear probing, kept at most half full.
class MaskSet {
 public:
  void clear() {
    if (slots_.empty()) slots_.assign(std::size_t{1} << bits_, kEmpty);
    std::fill(slots_.begin(), slots_.end(), kEmpty);
    size_ = 0;
  }

  // Adds mask; false when it was present already.
  bool insert(uint64_t mask) {
    if (2 * (size_ + 1) > slots_.size()) grow();
    std::size_t i = home(mask);
    for (; slots_[i] != kEmpty; i = (i + 1) & (slots_.size() - 1))
      if (slots_[i] == mask) return false;
    slots_[i] = mask;
    ++size_;
    return true;
  }

  // Starts loading the slot where mask would be looked up.
  void prefetch(uint64_t mask) const { __builtin_prefetch(&slots_[home(mask)]); }

 private:
  static constexpr uint64_t kEmpty = ~uint64_t{0};

  std::size_t home(uint64_t mask) const {
    return static_cast<std::size_t>((mask * 0x9E3779B97F4A7C15ull) >> (64 - bits_));
  }

  void grow() {
    std::vector<uint64_t> old(std::size_t{1} << ++bits_, kEmpty);
    old.swap(slots_);
    size_ = 0;
    for (uint64_t mask : old)
      if (mask != kEmpty) insert(mask);
  }

  int bits_ = 10;
  std::size_t size_ = 0;
  std::vector<uint64_t> slots_;
};

// States expanded by the current test. Only membership matters, so a state
// whose positions all lie below 63 is stored as its occupancy mask and any
// other state as its list. Each state has exactly one form, so the two sets
// together answer "seen before?" exactly.
MaskSet visited_masks;
std::set<std::vector<int>> visited_lists;

static bool has_mask_form() { return state.empty() || state.back() < 63; }

static uint64_t occupancy_mask() {
  uint64_t mask = 0;
  for (int p : state) mask |= uint64_t{1} << p;
  return mask;
}

static bool within_capacity(std::size_t entries) { return static_cast<int64_t>(entries) <= n; }

// Records the current state; false when it had been recorded before.
// The mask set is large and its lookups random, so a newly recorded state
// starts loading the slots that its successors will be looked up in. (This
// stays here: a separate function doing only prefetches would count as free
// of effects, and its calls would be optimised away.)
static bool record_state() {
  if (!has_mask_form()) return visited_lists.insert(state).second;
  uint64_t mask = occupancy_mask();
  if (!visited_masks.insert(mask)) return false;
  if (!state.empty() && state.back() >= 62) return true;  // successors may leave mask form
  std::size_t size = state.size();
  bool room = within_capacity(size + 1);
  if (room) visited_masks.prefetch(mask | (uint64_t{1} << (size == 0 ? 0 : state.back() + 1)));
  for (std::size_t i = 0; i < size; ++i) {
    int q = i == 0 ? -1 : state[i - 1];
    if (state[i] != q + 1) {
      if (room) visited_masks.prefetch(mask | (uint64_t{1} << (q + 1)));
    } else if (i + 1 < size) {
      visited_masks.prefetch(mask & ~(uint64_t{1} << state[i]));
    }
  }
  return true;
}

// Depth-first search from the current state; the state is restored on return.
// A state beyond the capacity is never recorded and the winning state is
// never recorded either (it succeeds before), so testing capacity and goal
// before the combined lookup-and-record gives the outcome of looking up first.
static bool search() {
  if (!within_capacity(state.size())) return false;
  if (state.size() == 1 && state[0] == t - 1) return true;
  if (!record_state()) return false;

  // Occupy the position above the largest one.
  int top = state.empty() ? 0 : state.back() + 1;
  if (top < t) {
    state.push_back(top);
    bool won = search();
    state.pop_back();
    if (won) return true;
  }
  if (state.empty()) return false;

  // Free or occupy the position just above each entry's predecessor.
  for (std::size_t i = 0; i < state.size(); ++i) {
    int q = i == 0 ? -1 : state[i - 1];
    int p = state[i];
    if (p == q + 1) {
      if (i + 1 == state.size()) continue;  // the largest position stays
      state.erase(state.begin() + i);
      bool won = search();
      state.insert(state.begin() + i, p);
      if (won) return true;
    } else {
      state.insert(state.begin() + i, q + 1);
      bool won = search();
      state.erase(state.begin() + i);
      if (won) return true;
    }
  }
  return false;
}

static bool winnable(int count) {
  state.clear();
  visited_masks.clear();
  visited_lists.clear();
  t = count;
  return search();
}

static int body(int, char**) {
  std::scanf("%d %d", &n, &m);
  // 1 is taken as winnable and 10000 as not; neither is tested.
  int lo = 1, hi = 10000;
  while (hi - lo > 1) {
    int mid = (lo + hi) / 2;
    (winnable(mid) ? lo : hi) = mid;
  }
  // m - 1 in 64 bits: m = INT_MIN stays below every lo.
  std::puts(int64_t{m} - 1 <= lo ? "YES" : "NO");
  return 0;
}

PLATFORM_MAIN(body)
