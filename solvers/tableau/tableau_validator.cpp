// tableau_validator: checks one test of the tableau problem on standard input.
// The test is one line "n m". n runs from 1 to 10: tableau4's depth table
// answers up to n = 10 and stops on its assertion from 11 on, and below 1 the
// solvers answer differently by design. m runs from 2 up: tableau2 has no
// layout for m <= 1, and tableau3 compares m - 1 unsigned, so m must be
// positive for it anyway.

#include <cstdint>

#include "strict_reader.h"

void check_tableau(strict::Reader& in) {
  in.read_int("n", 1, 10);
  in.expect_blank();
  in.read_int("m", 2, INT32_MAX);
  in.expect_line_end();
  in.expect_end();
}

int main() { return strict::validator_main(check_tableau); }
