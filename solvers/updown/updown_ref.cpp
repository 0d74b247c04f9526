// updown_ref: the up-down problem answered by construction. For A rises and
// B falls it writes B+1, B+2, ..., A+B+1 (A rises), then B, B-1, ..., 1
// (B falls: the first from the top value down to B), in updown's line format:
// each value followed by one blank, then a newline. Linear time, one write.
// Input outside the problem (counts that are missing, negative, beyond 64
// bits, or A + B + 1 above 1,000,010) is refused with a message and exit 2.

#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/big_stack.h"

namespace {

constexpr long long kMaxValues = 1000010;

int body(int, char**) {
  long long a = 0, b = 0;
  if (!(std::cin >> a >> b) || a < 0 || b < 0 || a + b + 1 > kMaxValues) {
    std::fprintf(stderr, "updown_ref: expected two counts A, B >= 0 with A + B + 1 <= %lld\n",
                 kMaxValues);
    return 2;
  }
  std::string line;
  line.reserve(static_cast<std::size_t>(a + b + 1) * 8 + 1);
  auto put = [&line](long long value) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    line.append(digits, end);
    line += ' ';
  };
  for (long long v = b + 1; v <= a + b + 1; ++v) put(v);
  for (long long v = b; v >= 1; --v) put(v);
  line += '\n';
  if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0) {
    std::perror("updown_ref: cannot write the answer");
    return 2;
  }
  return 0;
}

}  // namespace

PLATFORM_MAIN(body)
