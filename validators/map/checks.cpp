/*
 * Tests the map's structure on the shared neighbour lists and kinds. Three of the checks start
 * with reset(), choose edges by a predicate given to edge_scan(), and then compare the
 * representatives from find(); the ring cycle check only counts list entries. The census must have
 * run first, since kremlin and ring_anchor are -1 until then.
 */
#include "validators/map/checks.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "validators/map/map_model.h"
#include "validators/map/union_find.h"
#include "validators/map/verdict.h"

namespace mapcheck {

namespace {

bool both_ring(std::int32_t a, std::int32_t b) { return kind_of(a) == kRing && kind_of(b) == kRing; }

// Fails unless s is in the same set as reference; s is looked up first.
void expect_same_set(std::int32_t s, std::int32_t reference) {
  const std::int32_t rs = find(s);
  const std::int32_t rr = find(reference);
  if (rs != rr) fail();
}

// The number of distinct representatives in a set built from `found`.
std::size_t distinct(std::vector<std::int32_t> found) {
  std::sort(found.begin(), found.end());
  return static_cast<std::size_t>(std::unique(found.begin(), found.end()) - found.begin());
}

}  // namespace

void check_map_connectivity() {
  reset();
  edge_scan([](std::int32_t i, std::int32_t v) { return !both_ring(i, v); });
  for (std::int32_t s = 0; s < n; ++s) expect_same_set(s, 0);
  progress("Map is connected: OK\n");
}

void check_ring_cycle(const char* line) {
  for (std::int32_t i = 0; i < n; ++i) {
    if (kind_of(i) != kRing) continue;
    const auto& list = adjacency[static_cast<std::size_t>(i)];
    const auto ring_entries =
        std::count_if(list.begin(), list.end(), [](std::int32_t v) { return kind_of(v) == kRing; });
    // Entries are counted, not distinct neighbours, so a doubled edge to one ring vertex counts as
    // two.
    if (ring_entries != 2) fail();
  }
  progress(line);
}

void check_ring_connectivity() {
  reset();
  edge_scan(both_ring);
  for (std::int32_t s = 0; s < n; ++s) {
    if (kind_of(s) == kRing) expect_same_set(s, ring_anchor);
  }
  progress("Ring is connected: OK\n");
}

void check_outside_connections() {
  reset();
  // Kinds are 0, 1 and 2, so a sum up to 1 admits ordinary-ordinary and ordinary-ring edges and
  // excludes ring-ring edges and those at the kremlin.
  edge_scan([](std::int32_t i, std::int32_t v) { return kind_of(i) + kind_of(v) <= 1; });
  std::vector<std::int32_t> ring_pieces;
  for (std::int32_t s = 0; s < n; ++s) {
    if (kind_of(s) == kRing) ring_pieces.push_back(find(s));
  }
  // The census made this degree equal the number of ring vertices, so equality means no two share
  // a piece: representatives 4, 4, 7 give 2, not 3.
  if (degree(kremlin) != distinct(std::move(ring_pieces))) fail();
  std::vector<std::int32_t> kremlin_pieces;
  for (std::int32_t v : adjacency[static_cast<std::size_t>(kremlin)]) kremlin_pieces.push_back(find(v));
  if (degree(kremlin) != distinct(std::move(kremlin_pieces))) fail();
  progress("No outside connections: OK\n");
}

}  // namespace mapcheck
