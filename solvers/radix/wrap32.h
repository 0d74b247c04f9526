#pragma once

// 32-bit signed arithmetic with two's-complement wrap-around, on which the
// radix solvers rely. Each operation is done on the unsigned 32-bit pattern,
// so no signed overflow ever happens.

#include <cstdint>

namespace radix {

inline std::int32_t from_bits(std::uint32_t x) { return static_cast<std::int32_t>(x); }
inline std::uint32_t bits(std::int32_t x) { return static_cast<std::uint32_t>(x); }

inline std::int32_t add32(std::int32_t x, std::int32_t y) { return from_bits(bits(x) + bits(y)); }
inline std::int32_t sub32(std::int32_t x, std::int32_t y) { return from_bits(bits(x) - bits(y)); }
inline std::int32_t mul32(std::int32_t x, std::int32_t y) { return from_bits(bits(x) * bits(y)); }
inline std::int32_t neg32(std::int32_t x) { return from_bits(0u - bits(x)); }

// |x|, wrapping: the absolute value of -2147483648 is -2147483648 itself.
inline std::int32_t abs32(std::int32_t x) { return x >= 0 ? x : neg32(x); }

// Remainder of division truncated toward zero (the sign of x). A divisor of
// -1 always leaves 0, which also covers -2147483648 rem -1. The divisor must
// not be 0: callers never try a base of 0.
inline std::int32_t rem32(std::int32_t x, std::int32_t o) { return o == -1 ? 0 : x % o; }

}  // namespace radix
