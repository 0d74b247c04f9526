#pragma once

// Input and output shared by the radix solvers: t and four values on standard
// input, one base (or -1) on standard output.

#include <cstdint>
#include <iostream>

#include "solvers/radix/wrap32.h"

namespace radix {

// Reads t and the four values by the stream's formatted extraction, then
// reduces each of the four by one (wrapping). A number the extraction does
// not supply (input ending early, or text that is not a number) reads as 0; a
// number beyond the 32-bit range reads as the nearest end of the range. Either
// failure stops the stream, so every later number stays 0.
inline void read_input(std::int32_t& t, std::int32_t& a, std::int32_t& b, std::int32_t& c,
                       std::int32_t& d) {
  std::cin >> t >> a >> b >> c >> d;
  for (std::int32_t* v : {&a, &b, &c, &d}) *v = sub32(*v, 1);
}

// Writes the chosen base, or -1, and flushes at once.
inline void write_answer(std::int32_t o) { std::cout << o << std::endl; }

}  // namespace radix
