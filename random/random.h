#pragma once

// The random source of the generators: a 48-bit linear congruential generator
// seeded from the command line, so that a generator's test is a pure function
// of its parameters, the same on every host and in every build.

#include <cstdint>

class random_t {
 public:
  static constexpr std::uint64_t kMultiplier = 0x5DEECE66DULL;
  static constexpr std::uint64_t kAddend = 0xBULL;
  static constexpr std::uint64_t kMask = (1ULL << 48) - 1;
  static constexpr std::uint64_t kStartSeed = 0x363296344BF00A53ULL;
  // The multiplier divided by the addend, added after each parameter.
  static constexpr std::uint64_t kArgumentIncrement = kMultiplier / kAddend;

  explicit random_t(std::uint64_t start = kStartSeed) : seed(start) {}

  // Seeds from a command line (argv[1..argc-1]; argv[0] takes no part).
  void setSeedFromArgs(int argc, char* argv[]);

  // The top `bits` bits of the next state for 1..48 bits (one step); for
  // 49..63 bits two 31-bit values from two steps, (x1 << 32) ^ x2. Any other
  // count is refused through the kit's failure report, seed unchanged.
  std::int64_t nextBits(int bits);

  // A value in [from, to]: from + (nextBits(63) mod (to - from + 1)).
  // An empty range is refused through the kit's failure report.
  std::int32_t next(std::int32_t from, std::int32_t to);

  std::uint64_t seed;

 private:
  void step() { seed = (seed * kMultiplier + kAddend) & kMask; }
};

// The program-wide random source, holding the start seed until registration.
extern random_t rnd;

// What the process registered as; a generator's end of run demands nothing.
enum class KitMode { none, generator };
extern KitMode kitMode;

// The first call of a generator's main: records generator mode, switches
// standard input to binary mode (where the platform distinguishes it) and
// seeds rnd from the command line.
void registerGen(int argc, char* argv[]);

// The kit's failure report: the message on standard error, exit status 3.
[[noreturn]] void kitFail(const char* message);
