// The validators beside a brute-force model on random small maps. The model
// finds pieces by breadth-first search instead of union-find and follows each
// validator's check list directly; the maps are ring-shaped maps with random
// damage, renumbered at random, so that every check both passes and fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstddef>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "map_harness.h"

namespace {

using Edges = std::vector<std::pair<int, int>>;  // 0-based ends

struct Model {
  int n = 0;
  std::vector<std::vector<int>> adj;
  std::vector<int> kind;  // 0 ordinary, 1 ring, 2 kremlin
};

// The piece number of every vertex when only the edges `keep` allows count.
template <class Keep>
std::vector<int> pieces(const Model& g, Keep keep) {
  std::vector<int> piece(g.n, -1);
  int next = 0;
  for (int s = 0; s < g.n; ++s) {
    if (piece[s] >= 0) continue;
    std::vector<int> queue{s};
    piece[s] = next;
    for (std::size_t q = 0; q < queue.size(); ++q) {
      const int u = queue[q];
      for (int v : g.adj[u]) {
        if (keep(u, v) && piece[v] < 0) {
          piece[v] = next;
          queue.push_back(v);
        }
      }
    }
    ++next;
  }
  return piece;
}

// The number of progress lines `program` writes on this map and its verdict.
std::pair<std::size_t, bool> expected(const std::string& program, int n, const Edges& edges) {
  const bool strict = program == "mapcheck1";
  const bool degree_test = program == "mapcheck3";
  Model g;
  g.n = n;
  g.adj.resize(n);
  for (auto [a, b] : edges) {
    g.adj[a].push_back(b);
    g.adj[b].push_back(a);
  }
  g.kind.resize(n);
  int kremlins = 0, rings = 0, kremlin = -1, leaves = 0, fours = 0;
  for (int v = 0; v < n; ++v) {
    const std::size_t d = g.adj[v].size();
    if (d == 3 && strict) return {0, false};
    g.kind[v] = d >= 5 ? 2 : d >= 3 ? 1 : 0;
    if (g.kind[v] == 2) ++kremlins, kremlin = v;
    if (g.kind[v] == 1) ++rings;
    leaves += d == 1;
    fours += d == 4;
  }
  if (kremlins != 1 || g.adj[kremlin].size() != static_cast<std::size_t>(rings)) return {0, false};
  if (degree_test && leaves != fours) return {0, false};

  auto both_ring = [&](int u, int v) { return g.kind[u] == 1 && g.kind[v] == 1; };
  auto connected = [&] {
    auto piece = pieces(g, [&](int u, int v) { return !both_ring(u, v); });
    return std::all_of(piece.begin(), piece.end(), [](int p) { return p == 0; });
  };
  auto ring_cycle = [&] {
    for (int v = 0; v < n; ++v) {
      if (g.kind[v] != 1) continue;
      auto c = std::count_if(g.adj[v].begin(), g.adj[v].end(), [&](int u) { return g.kind[u] == 1; });
      if (c != 2) return false;
    }
    return true;
  };
  auto ring_connected = [&] {
    auto piece = pieces(g, both_ring);
    std::set<int> ring_pieces;
    for (int v = 0; v < n; ++v) {
      if (g.kind[v] == 1) ring_pieces.insert(piece[v]);
    }
    return ring_pieces.size() == 1;
  };
  auto outside = [&] {
    auto piece = pieces(g, [&](int u, int v) { return g.kind[u] + g.kind[v] <= 1; });
    std::set<int> ring_pieces, kremlin_pieces;
    for (int v = 0; v < n; ++v) {
      if (g.kind[v] == 1) ring_pieces.insert(piece[v]);
    }
    for (int v : g.adj[kremlin]) kremlin_pieces.insert(piece[v]);
    return ring_pieces.size() == g.adj[kremlin].size() &&
           kremlin_pieces.size() == g.adj[kremlin].size();
  };

  std::vector<std::function<bool()>> checks;
  if (program == "mapcheck1") checks = {connected, ring_cycle, ring_connected, outside};
  if (program == "mapcheck2") checks = {ring_cycle, ring_connected, outside};
  if (program == "mapcheck3") checks = {ring_cycle, connected, ring_connected};
  std::size_t lines = 2;
  for (auto& check : checks) {
    if (!check()) return {lines, false};
    ++lines;
  }
  return {lines, true};
}

// A kremlin, a ring of 5 to 8 vertices with spokes, pendant paths at the ring
// vertices, then random damage: edges with swapped ends, an extra edge (loops
// and repeats included), a removed edge, an inner path, a lone vertex.
std::pair<int, Edges> random_map(std::mt19937& rng) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Edges edges;
  int n = 1;
  const int ring = pick(5, 8);
  for (int r = 0; r < ring; ++r) {
    const int v = n + r;
    edges.push_back({0, v});
    edges.push_back({v, n + (r + 1) % ring});
  }
  n += ring;
  for (int r = 1; r <= ring; ++r) {
    const int paths = pick(0, 19) == 0 ? 0 : 1;
    for (int p = 0; p < paths; ++p) {
      int at = r;
      for (int len = pick(1, 3); len > 0; --len) {
        edges.push_back({at, n});
        at = n++;
      }
    }
  }
  if (pick(0, 4) == 0) {  // route one spoke through a new ordinary vertex
    const int e = pick(0, ring - 1) * 2;
    const int v = edges[e].second;
    edges[e].second = n;
    edges.push_back({n++, v});
  }
  // Swapping the ends of two edges keeps every degree, so the census still
  // passes and the later checks decide.
  for (int k = pick(-2, 2); k > 0; --k) {
    auto& e = edges[pick(0, static_cast<int>(edges.size()) - 1)];
    auto& f = edges[pick(0, static_cast<int>(edges.size()) - 1)];
    std::swap(e.second, f.second);
  }
  if (pick(0, 4) == 0) edges.push_back({pick(0, n - 1), pick(0, n - 1)});
  if (pick(0, 5) == 0) edges.erase(edges.begin() + pick(0, static_cast<int>(edges.size()) - 1));
  n += pick(0, 5) == 0 ? 1 : 0;
  // Renumber the vertices and shuffle the edges and their ends.
  std::vector<int> label(n);
  std::iota(label.begin(), label.end(), 0);
  std::shuffle(label.begin(), label.end(), rng);
  for (auto& [a, b] : edges) {
    a = label[a];
    b = label[b];
    if (pick(0, 1)) std::swap(a, b);
  }
  std::shuffle(edges.begin(), edges.end(), rng);
  return {n, edges};
}

TEST(MapReference, RandomMapsAgreeWithBruteForce) {
  std::mt19937 rng(20240611);
  std::size_t accepted[3] = {0, 0, 0};
  for (int round = 0; round < 120; ++round) {
    const auto [n, edges] = random_map(rng);
    std::string map_in = std::to_string(n) + " " + std::to_string(edges.size()) + "\n";
    for (auto [a, b] : edges) map_in += std::to_string(a + 1) + " " + std::to_string(b + 1) + "\n";
    for (std::size_t p = 0; p < maptest::kPrograms.size(); ++p) {
      const std::string& program = maptest::kPrograms[p];
      const auto [lines, yes] = expected(program, n, edges);
      const auto o = maptest::run_on(program, map_in);
      ASSERT_EQ(o.map_out, yes ? "Yes\n" : "No\n") << program << " on\n" << map_in;
      ASSERT_EQ(o.run.err, maptest::progress_after(program, lines)) << program << " on\n" << map_in;
      accepted[p] += yes;
    }
  }
  // The maps must exercise both verdicts of every validator.
  for (std::size_t count : accepted) {
    EXPECT_GT(count, 10u);
    EXPECT_LT(count, 110u);
  }
}

}  // namespace
