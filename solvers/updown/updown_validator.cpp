// updown_validator: checks one test of the up-down problem on standard input:
// one line "A B". Both counts are at least 0 (no arrangement has a negative
// count of rises or falls) and A + B + 1, the arrangement's size, is at most
// 1,000,010, the size of updown's array.

#include <cstdint>
#include <string>

#include "strict_reader.h"

void check_updown(strict::Reader& in) {
  constexpr std::int64_t kMaxSum = 1000009;
  const std::int64_t a = in.read_int("A", 0, kMaxSum);
  in.expect_blank();
  const long long line = in.line(), col = in.col();
  const std::int64_t b = in.read_int("B", 0, kMaxSum);
  if (a + b > kMaxSum)
    strict::Reader::fail_at(line, col, "A + B = " + std::to_string(a + b) + " is above " +
                                           std::to_string(kMaxSum));
  in.expect_line_end();
  in.expect_end();
}

int main() { return strict::validator_main(check_updown); }
