#pragma once

// The map every validator works on: the vertex and edge counts of map.in, the
// neighbour lists, the kind of each vertex and what the census finds. Reading,
// the classification by degree and the census live here; each validator calls
// them first, in this order.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mapcheck {

enum Kind : std::int32_t { kOrdinary = 0, kRing = 1, kKremlin = 2 };

extern std::int32_t n;  // vertex count; 0 until read
extern std::int32_t m;  // edge count; 0 until read
// Neighbour lists, 0-based, in reading order; loops and repeated edges kept.
extern std::vector<std::vector<std::int32_t>> adjacency;
extern std::vector<std::int32_t> kind;  // a Kind per vertex
extern std::int32_t kremlin;            // the kremlin, found by the census
extern std::int32_t ring_anchor;        // the ring vertex with the highest index

inline std::size_t degree(std::int32_t v) { return adjacency[static_cast<std::size_t>(v)].size(); }
inline std::int32_t kind_of(std::int32_t v) { return kind[static_cast<std::size_t>(v)]; }

// Reads n, m and the m edges from standard input. Anything but m well-formed
// pairs of vertex numbers in 1..n after a nonnegative m is the verdict "No".
void read_map();

// Vertices counted by degree, for validators that test the degree spread.
class DegreeCensus {
 public:
  void make(std::int32_t size);  // size zeros (none when size <= 0)
  // Counts one vertex of this degree. A degree beyond the array, possible
  // only with loops or repeated edges, is left out.
  void count(std::size_t degree);
  std::int32_t of(std::size_t degree) const;  // 0 for a degree beyond the array

 private:
  std::vector<std::int32_t> counts_;
};

// What a vertex of degree exactly 3 is.
enum class DegreeThree { kFails, kRing };

// Sets every vertex's kind from its degree, in ascending order: 5 or more the
// kremlin, 4 a ring vertex, 3 by `rule`, 0 to 2 ordinary. Counts each vertex
// into `degrees` first, when given.
void classify(DegreeThree rule, DegreeCensus* degrees = nullptr);

// One kremlin whose degree is the number of ring vertices, and whatever
// `extra_test` asks; then the two census progress lines.
void census(bool (*extra_test)() = nullptr);

}  // namespace mapcheck
