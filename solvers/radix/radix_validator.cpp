// radix_validator: checks one test of the radix problem on standard input:
// one line "t v1 v2 v3 v4" with t >= 0, every value >= 1, and no value above
// the largest for which neither solver's 32-bit arithmetic wraps (see
// radix_limits.h): there both compute the plain congruence.

#include <algorithm>
#include <cstdint>
#include <string>

#include "solvers/radix/radix_limits.h"
#include "strict_reader.h"

void check_radix(strict::Reader& in) {
  const std::int64_t t = in.read_int("t", 0, INT32_MAX);
  const std::int64_t most = radix::largest_value_for(t);
  for (const char* name : {"v1", "v2", "v3", "v4"}) {
    in.expect_blank();
    const long long line = in.line(), col = in.col();
    const std::int64_t v = in.read_int(name, 1, INT32_MAX);
    if (!radix::fits_without_wrap(t, v))
      strict::Reader::fail_at(line, col, std::string(name) + " = " + std::to_string(v) +
                                             " is above " + std::to_string(most) +
                                             " (with t = " + std::to_string(t) +
                                             ", the solvers' 32-bit arithmetic would wrap)");
  }
  in.expect_line_end();
  in.expect_end();
}

int main() { return strict::validator_main(check_radix); }
