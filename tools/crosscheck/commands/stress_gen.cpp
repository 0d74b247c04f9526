#include "commands/stress_gen.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace crosscheck {

std::uint64_t Rng::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

long Rng::between(long lo, long hi) {
  auto span = static_cast<std::uint64_t>(hi - lo) + 1;
  return lo + static_cast<long>(next() % span);
}

namespace {

// n between 0 and 5 (tableau1's search explodes beyond), m from 0 (n = 0) or
// 2 (the layout search needs m >= 2 for n != 0) up to a little past 2^(n-1).
std::string tableau(Rng& rng, int size) {
  long n = rng.between(0, std::min(5, size - 1));
  long top = n == 0 ? 3 : (1L << (n - 1)) + 3;
  long m = rng.between(n == 0 ? 0 : 2, top);
  return fmt::format("{} {}\n", n, m);
}

// A word of exactly n bytes over two or three letters, and a step that may
// be negative or above n.
std::string cycle(Rng& rng, int size) {
  long n = rng.between(1, size);
  long k = rng.between(-n, 2 * n);
  long letters = rng.between(2, 3);
  std::string word;
  for (long i = 0; i < n; ++i) word += static_cast<char>('a' + rng.between(0, letters - 1));
  return fmt::format("{} {}\n{}\n", n, k, word);
}

// Short windows (the recounting solver costs n per window), negative
// lengths included, and counts around the possible range.
// n in 1..30000 and a count k of 0..n: the valid tests.
std::string primes(Rng& rng, int size) {
  long n = rng.between(1, 2 * size + 1);
  long k = rng.between(0, n);
  return fmt::format("{}\n{}\n", n, k);
}

// t >= 0 and values from 1 up, small enough that nothing wraps.
std::string radix(Rng& rng, int size) {
  long t = rng.between(0, 6);
  std::string out = fmt::format("{}", t);
  for (int i = 0; i < 4; ++i) out += fmt::format(" {}", rng.between(1, size + 2));
  return out + "\n";
}

// A kremlin joined to a ring of at least five vertices, each ring vertex
// with or without an outer pendant, then a few random changes (an extra
// edge, a removed edge, an isolated vertex, a spoke turned into a path) and
// possibly a renumbering.
std::string map(Rng& rng, int size) {
  long ring = rng.between(5, 5 + size / 4);
  long n = ring + 1;
  std::vector<std::pair<long, long>> edges;
  for (long r = 2; r <= ring + 1; ++r) {
    edges.emplace_back(1, r);
    edges.emplace_back(r, r == ring + 1 ? 2 : r + 1);
    if (rng.chance(80)) edges.emplace_back(r, ++n);
  }
  long changes = rng.between(0, 2);
  for (long c = 0; c < changes; ++c) {
    switch (rng.between(0, 3)) {
      case 0: {
        long a = rng.between(1, n), b = rng.between(1, n);
        if (a != b) edges.emplace_back(a, b);
        break;
      }
      case 1:
        if (!edges.empty()) edges.erase(edges.begin() + rng.between(0, static_cast<long>(edges.size()) - 1));
        break;
      case 2: ++n; break;
      default: {
        long r = rng.between(2, ring + 1);
        auto spoke = std::find(edges.begin(), edges.end(), std::pair<long, long>(1, r));
        if (spoke != edges.end()) {
          *spoke = {1, ++n};
          edges.emplace_back(n, r);
        }
      }
    }
  }
  std::vector<long> label(n + 1);
  for (long v = 1; v <= n; ++v) label[v] = v;
  if (rng.chance(50))
    for (long v = n; v > 1; --v) std::swap(label[v], label[rng.between(1, v)]);
  for (long i = static_cast<long>(edges.size()) - 1; i > 0; --i)
    std::swap(edges[i], edges[rng.between(0, i)]);
  std::string out = fmt::format("{} {}\n", n, edges.size());
  for (auto [a, b] : edges) out += fmt::format("{} {}\n", label[a], label[b]);
  return out;
}

std::string updown(Rng& rng, int size) {
  return fmt::format("{} {}\n", rng.between(0, size), rng.between(0, size));
}

const RandomTests kMakers[] = {
    {"tableau", 8, tableau}, {"cycle", 16, cycle}, {"primes", 40, primes},
    {"radix", 30, radix},    {"map", 24, map},     {"updown", 12, updown},
};

}  // namespace

const RandomTests* find_random_tests(const std::string& name) {
  for (const auto& m : kMakers)
    if (name == m.name) return &m;
  return nullptr;
}

std::vector<std::string> random_test_names() {
  std::vector<std::string> names;
  for (const auto& m : kMakers) names.emplace_back(m.name);
  return names;
}

}  // namespace crosscheck
