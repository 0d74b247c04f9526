#pragma once

// What a program is expected to do on the valid tests of its problem, from
// the manifest's `expect NAME VERDICT...` lines:
//
//   accepted  on every valid test it ends normally and agrees with main (or
//             the checker accepts its answer)
//   wrong     a wrong answer on at least one valid test
//   tl        over the time limit on at least one
//   ml        over the memory limit on at least one
//   crash     an abnormal end on at least one
//   fails     any of wrong, tl, ml and crash
//
// Several verdicts mean any of them. Tests marked invalid never count.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "problem/verdicts.h"

namespace crosscheck {

struct Expectation {
  std::string program;
  unsigned verdicts = 0;  // ExpectBits
  int line = 0;           // manifest line; 0: implied (main is always expected accepted)
};

// One expectation checked against a matrix.
struct ExpectationResult {
  Expectation expected;
  bool met = false;
  std::string evidence;  // "expected wrong, but it passed all 12 valid tests"
};

// The verdict bits of the words after the program's name; nullopt with
// *error naming the first unknown word.
std::optional<unsigned> parse_verdicts(const std::vector<std::string_view>& words,
                                       std::string* error);

// "accepted", "wrong or tl", ...
std::string verdicts_text(unsigned verdicts);

}  // namespace crosscheck
