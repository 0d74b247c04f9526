/*
 * Turns command-line bytes into a 48-bit seed and draws integers from it. registerGen seeds the
 * shared rnd, next reduces a 63-bit draw to a range, and nextBits steps the state, so each draw
 * shifts all later ones.
 */
#include "random/random.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

random_t rnd;
KitMode kitMode = KitMode::none;

void kitFail(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::exit(3);
}

void random_t::setSeedFromArgs(int argc, char* argv[]) {
  std::uint64_t s = kStartSeed;
  for (int i = 1; i < argc; ++i) {
    for (const char* p = argv[i]; *p; ++p) {
      // The byte as a signed char, widened to 32 bits, then zero-extended:
      // 0xE9 adds 0xFFFFFFE9.
      const auto widened = static_cast<std::uint32_t>(static_cast<std::int32_t>(
          static_cast<signed char>(*p)));
      s = s * kMultiplier + widened + kAddend;
    }
    // Added even for an empty argument, so argument boundaries affect the seed.
    s += kArgumentIncrement;
  }
  seed = s & kMask;
}

std::int64_t random_t::nextBits(int bits) {
  if (bits >= 64) kitFail("random_t::nextBits(int bits): n must be less than 64");
  if (bits < 1) kitFail("random_t::nextBits(int bits): n must be at least 1");
  if (bits <= 48) {
    step();
    return static_cast<std::int64_t>(seed >> (48 - bits));
  }
  step();
  const std::uint64_t x1 = seed >> 17;
  step();
  const std::uint64_t x2 = seed >> 17;
  // x1 fills bits 32 to 62 and x2 bits 0 to 30, so the sign bit stays clear.
  return static_cast<std::int64_t>((x1 << 32) ^ x2);
}

std::int32_t random_t::next(std::int32_t from, std::int32_t to) {
  // Widened first, so the full 32-bit range gives 2^32 without overflow.
  const std::int64_t span = std::int64_t{to} - from + 1;
  if (span <= 0) kitFail("random_t::next(int from, int to): from must not exceed to");
  const std::int64_t v = nextBits(63);  // never negative
  return static_cast<std::int32_t>(from + v % span);
}

void registerGen(int argc, char* argv[]) {
  kitMode = KitMode::generator;
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  rnd.setSeedFromArgs(argc, argv);
}
