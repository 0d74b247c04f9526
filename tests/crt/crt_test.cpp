#include "crt/crt_rand.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The sequence written out from its definition.
int reference_draw(std::uint32_t& state) {
  state = state * 214013u + 2531011u;
  return static_cast<int>((state >> 16) & 0x7FFF);
}

// One test body: the generator is process-wide, so the cases run in order.
TEST(CrtRand, ExactSequence) {
  for (int expected : {41, 18467, 6334, 26500, 19169}) EXPECT_EQ(crt::rand(), expected);

  crt::srand(2);
  EXPECT_EQ(crt::rand(), 45);
  crt::srand(1);
  EXPECT_EQ(crt::rand(), 41);

  // A negative seed is read as its unsigned 32-bit value; draws stay in range.
  crt::srand(static_cast<std::uint32_t>(-7));
  std::uint32_t state = static_cast<std::uint32_t>(-7);
  for (int i = 0; i < 100000; ++i) {
    const int v = crt::rand();
    ASSERT_EQ(v, reference_draw(state));
    ASSERT_GE(v, 0);
    ASSERT_LE(v, crt::kRandMax);
  }
}

}  // namespace
