#include "validators/map/map_model.h"

#include <iostream>

#include "platform/memory.h"
#include "validators/map/verdict.h"

namespace mapcheck {

std::int32_t n = 0;
std::int32_t m = 0;
std::vector<std::vector<std::int32_t>> adjacency;
std::vector<std::int32_t> kind;
std::int32_t kremlin = -1;
std::int32_t ring_anchor = -1;

namespace {

// Reads one 32-bit integer by formatted extraction (optional sign, decimal
// digits); a missing, malformed or out-of-range number is the verdict "No".
std::int32_t read_number() {
  std::int32_t x = 0;
  if (!(std::cin >> x)) fail();
  return x;
}

// The 0-based index of a vertex number, which must lie in 1..n.
std::int32_t vertex_index(std::int32_t number) {
  if (number < 1 || number > n) fail();
  return number - 1;
}

// Whether the machine has room for the per-vertex arrays at all. Asking for
// more than its memory and swap can only fail, or, where the system
// overcommits, end the process from outside; such a count is the verdict "No"
// before anything is allocated.
bool per_vertex_arrays_fit(std::int32_t count) {
  const std::uint64_t total = platform::memory_and_swap_bytes();
  if (total == 0) return true;  // unknown: let the allocation decide
  const std::uint64_t per_vertex = sizeof(std::vector<std::int32_t>) + sizeof(std::int32_t);
  return static_cast<std::uint64_t>(count) * per_vertex <= total;
}

}  // namespace

void read_map() {
  n = read_number();
  m = read_number();
  if (m < 0) fail();
  if (n > 0) {  // a count of zero or less leaves both arrays empty
    if (!per_vertex_arrays_fit(n)) fail();
    adjacency.resize(static_cast<std::size_t>(n));
    kind.assign(static_cast<std::size_t>(n), kOrdinary);
  }
  for (std::int32_t e = 0; e < m; ++e) {
    const std::int32_t a = vertex_index(read_number());
    const std::int32_t b = vertex_index(read_number());
    adjacency[static_cast<std::size_t>(a)].push_back(b);
    adjacency[static_cast<std::size_t>(b)].push_back(a);
  }
}

void DegreeCensus::make(std::int32_t size) {
  counts_.assign(size > 0 ? static_cast<std::size_t>(size) : 0, 0);
}

void DegreeCensus::count(std::size_t degree) {
  if (degree < counts_.size()) ++counts_[degree];
}

std::int32_t DegreeCensus::of(std::size_t degree) const {
  return degree < counts_.size() ? counts_[degree] : 0;
}

void classify(DegreeThree rule, DegreeCensus* degrees) {
  for (std::int32_t v = 0; v < n; ++v) {
    const std::size_t d = degree(v);
    if (degrees) degrees->count(d);
    std::int32_t& k = kind[static_cast<std::size_t>(v)];
    if (d >= 5) {
      k = kKremlin;
    } else if (d == 4) {
      k = kRing;
    } else if (d == 3) {
      if (rule == DegreeThree::kFails) fail();
      k = kRing;
    } else {
      k = kOrdinary;
    }
  }
}

void census(bool (*extra_test)()) {
  if (n <= 0) fail();
  std::int32_t kremlins = 0;
  std::int32_t rings = 0;
  for (std::int32_t v = 0; v < n; ++v) {
    if (kind_of(v) == kKremlin) {
      ++kremlins;
      kremlin = v;
    } else if (kind_of(v) == kRing) {
      ++rings;
      ring_anchor = v;
    }
  }
  if (kremlins != 1) fail();
  if (degree(kremlin) != static_cast<std::size_t>(rings)) fail();
  if (extra_test && !extra_test()) fail();
  progress("One kremlin: OK\n");
  progress("All ring-st are usefull: OK\n");
}

}  // namespace mapcheck
