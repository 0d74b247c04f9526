#pragma once

// Union-find over the vertices, as the connectivity checks use it: no
// balancing, a's tree hung below b's root, full path compression.

#include <cstdint>
#include <vector>

#include "validators/map/map_model.h"

namespace mapcheck {

extern std::vector<std::int32_t> parent;

// Every vertex its own set.
void reset();

// The root of x's tree. Iterative, so that a tree as deep as a million-vertex
// chain needs no stack; every vertex on the way is hung right below the root.
std::int32_t find(std::int32_t x);

// Hangs the root of a's tree below the root of b's tree.
void unite(std::int32_t a, std::int32_t b);

// Visits every vertex i in ascending order and each entry v of its list in
// stored order, uniting i and v where rule(i, v) holds. Each edge is seen from
// both of its ends.
template <class Rule>
void edge_scan(Rule rule) {
  for (std::int32_t i = 0; i < n; ++i) {
    for (std::int32_t v : adjacency[static_cast<std::size_t>(i)]) {
      if (rule(i, v)) unite(i, v);
    }
  }
}

}  // namespace mapcheck
