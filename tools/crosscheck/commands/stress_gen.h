#pragma once

// Built-in random tests for `crosscheck stress`, one maker per problem. A
// maker turns a size (1 = smallest) and a random source into one test; the
// tests stay inside each problem's documented input range, so that what the
// stress run finds is a real difference between programs.

#include <cstdint>
#include <string>
#include <vector>

namespace crosscheck {

// splitmix64: small, fast and the same on every host.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  // Uniform enough for tests: an integer in [lo, hi] (lo <= hi).
  long between(long lo, long hi);
  bool chance(int percent) { return between(1, 100) <= percent; }

 private:
  std::uint64_t state_;
};

struct RandomTests {
  const char* name;
  int max_size;  // sizes run from 1 to this
  std::string (*make)(Rng& rng, int size);
};

const RandomTests* find_random_tests(const std::string& name);
std::vector<std::string> random_test_names();

}  // namespace crosscheck
