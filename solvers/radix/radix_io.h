#pragma once

// Input and output shared by the radix solvers: t and four values on standard
// input, one base (or -1) on standard output.

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <iostream>

#include "solvers/radix/wrap32.h"

namespace radix {

// Reads t and the four values by formatted extraction, then reduces each of
// the four by one (wrapping). A number the extraction does not supply (input
// ending early, or text that is not a number) stays 0, and so do all after
// it. A number beyond the 32-bit range, which the extraction would clamp, is
// reported on standard error and ends the process with status 2.
inline void read_input(const char* program, std::int32_t& t, std::int32_t& a, std::int32_t& b,
                       std::int32_t& c, std::int32_t& d) {
  for (std::int32_t* v : {&t, &a, &b, &c, &d}) {
    if (std::cin >> *v) continue;
    if (*v == INT32_MAX || *v == INT32_MIN) {
      std::cerr << program << ": a number on standard input is beyond the 32-bit range\n";
      std::exit(2);
    }
    *v = 0;
    break;
  }
  for (std::int32_t* v : {&a, &b, &c, &d}) *v = sub32(*v, 1);
}

// Writes the chosen base, or -1, and flushes at once.
inline void write_answer(std::int32_t o) { std::cout << o << std::endl; }

}  // namespace radix
