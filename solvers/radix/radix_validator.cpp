// radix_validator: checks one test of the radix problem on standard input:
// one line "t v1 v2 v3 v4". t is any 32-bit value; the four values run from 1
// up, so that after the reduction by one the largest of them is not negative
// (both solvers leave a negative largest value open).

#include <cstdint>

#include "strict_reader.h"

void check_radix(strict::Reader& in) {
  in.read_int("t", INT32_MIN, INT32_MAX);
  for (const char* name : {"v1", "v2", "v3", "v4"}) {
    in.expect_blank();
    in.read_int(name, 1, INT32_MAX);
  }
  in.expect_line_end();
  in.expect_end();
}

int main() { return strict::validator_main(check_radix); }
