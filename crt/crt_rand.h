#pragma once

#include <cstdint>

// The C runtime random generator whose exact sequence the tests depend on:
// a 32-bit state starting at 1, state = state * 214013 + 2531011 (mod 2^32),
// each draw (state >> 16) & 0x7FFF. Written here so that the sequence does not
// depend on the platform's own rand().
namespace crt {

inline constexpr int kRandMax = 0x7FFF;

// Sets the state to seed (an int seed is read as its unsigned 32-bit value).
void srand(std::uint32_t seed);

// Advances the state and returns a value in 0..32767.
int rand();

}  // namespace crt
