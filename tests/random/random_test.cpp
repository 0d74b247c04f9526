/*
 * Pins the random source to exact numbers: the seeds worked out from command-line parameters, the
 * draws that follow them and the calls that are refused. Where a test needs several draws from one
 * state, it copies a seeded generator and draws from the copies. The last test goes through
 * registerGen and the shared rnd instead, which must still hold its start seed when that test
 * begins.
 */
#include "random/random.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Seeds a fresh generator from the parameters, as registration does.
random_t seeded(std::vector<std::string> params) {
  // The pointers lead into params, which is taken by value so that its text is writable and lives
  // until the seeding is done.
  std::vector<char*> argv{const_cast<char*>("gen")};
  for (auto& p : params) argv.push_back(p.data());
  random_t r;
  r.setSeedFromArgs(static_cast<int>(argv.size()), argv.data());
  return r;
}

struct SeedCase {
  std::vector<std::string> params;
  std::uint64_t seed;
  int first_draw;  // in [1, 1000]
};

TEST(RandomSource, SeedsAndFirstDrawsFromTheCommandLine) {
  // "1", "2" and "12" have the same characters but different seeds, so the split into parameters
  // matters. The byte E9 is above 7F, where a signed and an unsigned char differ in value, so its
  // row fixes one reading.
  const std::vector<SeedCase> cases = {
      {{}, 0x96344BF00A53ULL, 125},
      {{"1"}, 0x4E5B05A023CBULL, 98},
      {{"abc"}, 0x3DB1B2E0860AULL, 321},
      {{"1", "2"}, 0xE571D71CCBE4ULL, 979},
      {{"12"}, 0xD4718922A80CULL, 787},
      {{"\xE9"}, 0x4E5C05A02383ULL, 664},
  };
  for (const auto& c : cases) {
    random_t r = seeded(c.params);
    EXPECT_EQ(r.seed, c.seed) << testing::PrintToString(c.params);
    EXPECT_EQ(r.next(1, 1000), c.first_draw) << testing::PrintToString(c.params);
  }
}

TEST(RandomSource, NoParametersDrawAndSeedAfterwards) {
  random_t r = seeded({});
  random_t copy = r;
  EXPECT_EQ(copy.nextBits(63), 0x272D3E7F69A8AA94LL);
  EXPECT_EQ(r.next(1, 1000), 125);
  EXPECT_EQ(r.seed, 0xD351552960C5ULL);
}

TEST(RandomSource, EmptyParameterStillAddsTheIncrement) {
  EXPECT_NE(seeded({""}).seed, seeded({}).seed);
  EXPECT_EQ(seeded({""}).seed, (0x363296344BF00A53ULL + 2292263992ULL) & random_t::kMask);
}

TEST(RandomSource, StartSeedHeldUntilRegistration) {
  // This value is wider than 48 bits; seeding without parameters keeps the low 48, 0x96344BF00A53,
  // as in the first case above.
  EXPECT_EQ(random_t().seed, 0x363296344BF00A53ULL);
}

TEST(RandomSource, NextBitsTakesTopBitsOfOneStep) {
  random_t r = seeded({"abc"});
  const std::uint64_t start = r.seed;
  const std::uint64_t stepped = (start * 0x5DEECE66DULL + 11) & random_t::kMask;
  // The state has 48 bits: a 1-bit draw shifts it right by 47, and a 48-bit draw returns it whole.
  for (int bits : {1, 17, 31, 48}) {
    random_t t = r;
    EXPECT_EQ(t.nextBits(bits), static_cast<std::int64_t>(stepped >> (48 - bits))) << bits;
    EXPECT_EQ(t.seed, stepped);
  }
}

TEST(RandomSource, FortyNineToSixtyThreeBitsAreTwoThirtyOneBitDraws) {
  random_t r = seeded({"1"});
  random_t pair = r;
  const std::int64_t x1 = pair.nextBits(31);
  const std::int64_t x2 = pair.nextBits(31);
  // The four widths give the same value, as the result is not cut to the width asked for. The
  // first draw fills bits 32 to 62 and the second bits 0 to 30, which leaves bit 31 clear.
  for (int bits : {49, 50, 62, 63}) {
    random_t t = r;
    const std::int64_t v = t.nextBits(bits);
    EXPECT_EQ(v, (x1 << 32) ^ x2) << bits;
    EXPECT_EQ(t.seed, pair.seed) << bits;
    EXPECT_EQ(v & (1LL << 31), 0) << bits;
  }
}

TEST(RandomSourceDeathTest, SixtyFourBitsAreRefusedWithTheKitMessage) {
  random_t r = seeded({"1"});
  // EXPECT_EXIT runs the call in a child process, so the exit with status 3 does not end the test,
  // and the pattern is matched against the child's standard error.
  EXPECT_EXIT(r.nextBits(64), testing::ExitedWithCode(3),
              "^random_t::nextBits\\(int bits\\): n must be less than 64\n$");
  EXPECT_EXIT(r.nextBits(1000), testing::ExitedWithCode(3), "n must be less than 64");
  EXPECT_EQ(r.seed, 0x4E5B05A023CBULL);  // the parent's seed is untouched too
}

TEST(RandomSourceDeathTest, UnusedRangesAreRefused) {
  random_t r;
  EXPECT_EXIT(r.nextBits(0), testing::ExitedWithCode(3), "n must be at least 1");
  EXPECT_EXIT(r.next(5, 4), testing::ExitedWithCode(3), "from must not exceed to");
}

TEST(RandomSource, RangeDrawStaysInBoundsForWideSpans) {
  random_t r = seeded({"wide"});
  for (int i = 0; i < 1000; ++i) {
    const std::int32_t v = r.next(-2147483647 - 1, 2147483647);
    (void)v;  // every 32-bit value is in range; the draw must not overflow
    const std::int32_t w = r.next(-3, 3);
    EXPECT_GE(w, -3);
    EXPECT_LE(w, 3);
  }
}

TEST(Registration, RecordsGeneratorModeAndSeedsTheProgramWideSource) {
  std::string p = "1";
  char* argv[] = {const_cast<char*>("gen"), p.data()};
  // This must come before registerGen, which replaces the seed; the result is the one listed above
  // for the single parameter "1".
  EXPECT_EQ(rnd.seed, 0x363296344BF00A53ULL);
  registerGen(2, argv);
  EXPECT_EQ(kitMode, KitMode::generator);
  EXPECT_EQ(rnd.seed, 0x4E5B05A023CBULL);
}

}  // namespace
