/*
 * Keeps disjoint vertex sets in one shared parent array, which reset() must fill before find() or
 * unite() indexes it.
 */
#include "validators/map/union_find.h"

namespace mapcheck {

std::vector<std::int32_t> parent;

void reset() {
  parent.resize(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) parent[static_cast<std::size_t>(i)] = i;
}

std::int32_t find(std::int32_t x) {
  std::int32_t root = x;
  while (parent[static_cast<std::size_t>(root)] != root) root = parent[static_cast<std::size_t>(root)];
  while (x != root) {
    // The reference is bound before x moves up, so the last write still lands in the old x's slot.
    std::int32_t& up = parent[static_cast<std::size_t>(x)];
    x = up;
    up = root;
  }
  return root;
}

void unite(std::int32_t a, std::int32_t b) {
  const std::int32_t ra = find(a);
  const std::int32_t rb = find(b);
  // If ra equals rb, the root just keeps pointing to itself.
  parent[static_cast<std::size_t>(ra)] = rb;
}

}  // namespace mapcheck
