// cycle_validator: checks one test of the cycle problem on standard input:
// "n k" and the word, on one line or with the word on a line of its own.
// n runs from 1 to 199,999, as cycle1's word buffer holds; k is any 32-bit
// value (every solver normalises it modulo n); the word has exactly n bytes,
// none of them NUL (the solvers measure the word up to its first zero) or
// white space (which would end the word).

#include <cstdint>

#include "strict_reader.h"

namespace {

bool word_byte(unsigned char c) {
  return c != 0 && c != ' ' && !(c >= '\t' && c <= '\r');
}

}  // namespace

void check_cycle(strict::Reader& in) {
  const std::int64_t n = in.read_int("n", 1, 199999);
  in.expect_blank();
  in.read_int("k", INT32_MIN, INT32_MAX);
  in.expect_blank_or_line_end();
  const long long line = in.line(), col = in.col();
  const std::size_t length = in.read_word("the word", word_byte, 199999);
  // A short word ended by a byte that no word holds: that byte is the fault.
  if (static_cast<std::int64_t>(length) < n && !in.at_line_end_or_end())
    in.fail("expected byte " + std::to_string(length + 1) + " of the word, found " +
            in.next_described());
  if (static_cast<std::int64_t>(length) != n)
    strict::Reader::fail_at(line, col, "the word has " + std::to_string(length) +
                                           " bytes, n = " + std::to_string(n));
  in.expect_line_end();
  in.expect_end();
}

int main() { return strict::validator_main(check_cycle); }
