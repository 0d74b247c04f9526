// The input validators as users run them: a test on standard input, exit 0
// and nothing written, or exit 1 and one line naming the first violation.
// One table per validator: valid tests at the ends of every range, and one
// case per kind of violation. Then hostile input for all five (run in the
// sanitizer build too), and the strict reader's own entry point on a buffer.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "strict_reader.h"
#include "support/run_program.h"

namespace {

struct Case {
  std::string input;
  // Without its line end, which check_table() adds before comparing.
  std::string error;  // "" for a valid test
};

void check_table(const std::string& validator, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    auto r = support::run(validator, {}, c.input);
    // A failure here returns from check_table() and skips the rest of the table, since status and
    // error text mean little after a signal.
    ASSERT_TRUE(r.exited) << validator << " on \"" << c.input << "\"";
    EXPECT_EQ(r.out, "") << c.input;
    if (c.error.empty()) {
      EXPECT_EQ(r.status, 0) << validator << " on \"" << c.input << "\": " << r.err;
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.status, 1) << validator << " on \"" << c.input << "\"";
      // The whole message is compared, so rewording one in a validator means changing its rows
      // here too.
      EXPECT_EQ(r.err, c.error + "\n") << validator << " on \"" << c.input << "\"";
    }
  }
}

TEST(Validators, Tableau) {
  check_table("tableau_validator", {
      {"1 2\n", ""},
      {"10 2147483647\n", ""},
      {"5 17\n", ""},
      {"0 2\n", "line 1, col 1: n = 0 is below 1"},
      {"11 2\n", "line 1, col 1: n = 11 is above 10"},
      {"3 1\n", "line 1, col 3: m = 1 is below 2"},
      {"3 2147483648\n", "line 1, col 3: m = 2147483648 is above 2147483647"},
      {"3 -2147483648\n", "line 1, col 3: m = -2147483648 is below 2"},
      {"+3 5\n", "line 1, col 1: expected the integer n, found '+'"},
      {"03 5\n", "line 1, col 1: n is written with a leading zero"},
      {"-0 5\n", "line 1, col 1: n = -0 (zero is written 0)"},
      {"3x 5\n", "line 1, col 2: expected a blank, found 'x'"},
      {"3  5\n", "line 1, col 3: expected the integer m, found a blank"},
      {"3\t5\n", "line 1, col 2: expected a blank, found byte \\x09"},
      {"3\n5\n", "line 1, col 2: expected a blank, found a line end"},
      {"3 5", "line 1, col 4: expected a line end, found the end of the input"},
      {"3 5\r\n", "line 1, col 4: expected a line end, found byte \\x0D"},
      {"3 5 \n", "line 1, col 4: expected a line end, found a blank"},
      {"3 5\n\n", "line 2, col 1: expected the end of the input, found a line end"},
      {"3 5\n7", "line 2, col 1: expected the end of the input, found '7'"},
      {"", "line 1, col 1: expected the integer n, found the end of the input"},
  });
}

TEST(Validators, Cycle) {
  // The greatest length allowed. One more 'a' must be refused at column 10, where the word starts
  // after the nine bytes of "199999 1 ".
  const std::string longest(199999, 'a');
  // A word of the wrong length is reported at its start, but a blank or NUL inside it at its own
  // position: "3 1 abcd" gives column 5, "3 1 ab c" column 7. The row with a NUL passes its
  // length, 8, because a plain literal would be cut at that byte. Bytes such as 0xE9 and 0x7F are
  // accepted in a word.
  check_table("cycle_validator", {
      {"1 0 a\n", ""},
      {"5 2 abcab\n", ""},
      {"1500 7\n" + std::string(1500, 'b') + "\n", ""},  // the word on a line of its own
      {"3 -2147483648 cab\n", ""},
      {"3 2147483647 cab\n", ""},
      {"2 1 \xE9\x7F\n", ""},
      {"199999 1 " + longest + "\n", ""},
      {"0 1 a\n", "line 1, col 1: n = 0 is below 1"},
      {"200000 1 a\n", "line 1, col 1: n = 200000 is above 199999"},
      {"3 2147483648 cab\n", "line 1, col 3: k = 2147483648 is above 2147483647"},
      {"3 -2147483649 cab\n", "line 1, col 3: k = -2147483649 is below -2147483648"},
      {"3 1 ab\n", "line 1, col 5: the word has 2 bytes, n = 3"},
      {"2 1 bab\n", "line 1, col 5: the word has 3 bytes, n = 2"},
      {"199999 1 " + longest + "a\n", "line 1, col 10: the word is longer than 199999 bytes"},
      {std::string("3 1 a\0b\n", 8), "line 1, col 6: expected byte 2 of the word, found byte \\x00"},
      {"3 1 ab c\n", "line 1, col 7: expected byte 3 of the word, found a blank"},
      {"3 1 abcd\n", "line 1, col 5: the word has 4 bytes, n = 3"},
      {"3 1\n\n", "line 2, col 1: expected the word, found a line end"},
      {"x 1 ab\n", "line 1, col 1: expected the integer n, found 'x'"},
      {"1 0 a", "line 1, col 6: expected a line end, found the end of the input"},
      {"1 0 a\n\n", "line 2, col 1: expected the end of the input, found a line end"},
      {"", "line 1, col 1: expected the integer n, found the end of the input"},
  });
}

TEST(Validators, Primes) {
  // The upper bound of k is the n just read, not a constant, so after n = 5 both 6 and 2147483648
  // are reported as above 5.
  check_table("primes_validator", {
      {"1\n0\n", ""},
      {"1\n1\n", ""},
      {"30000\n3245\n", ""},
      {"30000 30000\n", ""},  // one line is fine too; k reaches n at most
      {"0\n0\n", "line 1, col 1: n = 0 is below 1"},
      {"30001\n0\n", "line 1, col 1: n = 30001 is above 30000"},
      {"5\n-1\n", "line 2, col 1: k = -1 is below 0"},
      {"5\n6\n", "line 2, col 1: k = 6 is above 5"},
      {"5\n2147483648\n", "line 2, col 1: k = 2147483648 is above 5"},
      {"5\n\n3\n", "line 2, col 1: expected the integer k, found a line end"},
      {"5 3", "line 1, col 4: expected a line end, found the end of the input"},
      {"5\n3\n3\n", "line 3, col 1: expected the end of the input, found '3'"},
      {"5\n3.0\n", "line 2, col 2: expected a line end, found '.'"},
      {"", "line 1, col 1: expected the integer n, found the end of the input"},
  });
}

TEST(Validators, Updown) {
  // Each count has its own limit and the sum has another, reported where B starts: 500000 and
  // 500010 each pass alone, but together make 1000010, an error at column 8. An accepted pair asks
  // for at most 1000010 values.
  check_table("updown_validator", {
      {"0 0\n", ""},
      {"1000009 0\n", ""},
      {"0 1000009\n", ""},
      {"500000 500009\n", ""},
      {"-1 2\n", "line 1, col 1: A = -1 is below 0"},
      {"2 -1\n", "line 1, col 3: B = -1 is below 0"},
      {"1000010 0\n", "line 1, col 1: A = 1000010 is above 1000009"},
      {"500000 500010\n", "line 1, col 8: A + B = 1000010 is above 1000009"},
      {"1 1 1\n", "line 1, col 4: expected a line end, found a blank"},
      {"1 1", "line 1, col 4: expected a line end, found the end of the input"},
      {"1 1\n ", "line 2, col 1: expected the end of the input, found a blank"},
      {"", "line 1, col 1: expected the integer A, found the end of the input"},
  });
}

TEST(Validators, Radix) {
  // The upper limit of v1..v4 depends on t and shrinks as t grows: 536870906 at t = 0, 238609292
  // at t = 1, and 1 at t = 2147483647. A value beyond 2147483647 is reported against that number
  // instead, without mentioning t, as the row with 99999999999 shows.
  check_table("radix_validator", {
      {"0 3 5 3 2\n", ""},
      {"0 536870906 1 1 536870906\n", ""},  // (5t + 4)M + 24 <= 2^31 - 1 at t = 0
      {"0 1 536870907 1 1\n",
       "line 1, col 5: v2 = 536870907 is above 536870906 (with t = 0, the solvers' 32-bit "
       "arithmetic would wrap)"},
      {"1 238609292 1 1 1\n", ""},
      {"1 238609293 1 1 1\n",
       "line 1, col 3: v1 = 238609293 is above 238609292 (with t = 1, the solvers' 32-bit "
       "arithmetic would wrap)"},
      {"2147483647 1 1 1 1\n", ""},
      {"2147483647 1 1 1 2\n",
       "line 1, col 18: v4 = 2 is above 1 (with t = 2147483647, the solvers' 32-bit arithmetic "
       "would wrap)"},
      {"-2 1 1 3 3\n", "line 1, col 1: t = -2 is below 0"},
      {"2147483648 1 1 1 1\n", "line 1, col 1: t = 2147483648 is above 2147483647"},
      {"0 0 1 1 1\n", "line 1, col 3: v1 = 0 is below 1"},
      {"0 1 1 1 -5\n", "line 1, col 9: v4 = -5 is below 1"},
      {"0 1 3 1 99999999999\n", "line 1, col 9: v4 = 99999999999 is above 2147483647"},
      {"0 1 1 1\n", "line 1, col 8: expected a blank, found a line end"},
      {"0 1 1 1 1 1\n", "line 1, col 10: expected a line end, found a blank"},
      {"0 1 1 1 1", "line 1, col 10: expected a line end, found the end of the input"},
      {"0 1 1 1 1\n\n", "line 2, col 1: expected the end of the input, found a line end"},
      {"", "line 1, col 1: expected the integer t, found the end of the input"},
  });
}

// Bytes no test should hold: every validator rejects them in one line, in
// bounded memory, without reading out of bounds (the sanitizer build runs this).
TEST(Validators, HostileInputIsRejectedInOneLine) {
  // 100 << 20 is 104857600 bytes, so a reader that stored the whole token would show it in its
  // memory use.
  const std::string huge_number(100 << 20, '7');
  std::string huge_word = "5 1 ";
  huge_word.append(100 << 20, 'a');
  // The explicit length keeps the NUL bytes, which would otherwise end the string at once.
  const std::string nul_bytes("\0\0\0 \0\n", 6);
  // Too large for a 64-bit integer, so the range check can't rest on a plain conversion.
  const std::string beyond = "1000000000000000000000000000000";
  for (const std::string validator :
       {"tableau_validator", "cycle_validator", "primes_validator", "updown_validator",
        "radix_validator"}) {
    for (const std::string& input : {huge_number, huge_word, nul_bytes, beyond + " " + beyond + "\n",
                                     "-" + beyond + "\n"}) {
      auto r = support::run(validator, {}, input);
      // Only the first 20 bytes are shown on failure, to keep 100 MB out of the test log.
      EXPECT_TRUE(r.exited && r.status == 1) << validator << " " << input.substr(0, 20);
      EXPECT_EQ(r.out, "");
      // Also proves that the output isn't empty, which the one-line check after it would let
      // through.
      EXPECT_TRUE(r.err.starts_with("line 1, col ")) << validator << ": " << r.err;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << validator << ": " << r.err;
    }
  }
  // A number too long to print whole is cut to its first 19 digits in the message, yet still
  // compared correctly with the limit.
  EXPECT_EQ(support::run("tableau_validator", {}, beyond + " 2\n").err,
            "line 1, col 1: n = 1000000000000000000... (more than 19 digits) is above 10\n");
  EXPECT_EQ(support::run("cycle_validator", {}, huge_word).err,
            "line 1, col 5: the word is longer than 199999 bytes\n");
}

// The entry point for a byte buffer (tests, fuzzers): the same checks without
// a process.
TEST(StrictReader, ValidatesAByteBuffer) {
  // The calls spell out the format in reading order: x, one blank, y, a line end, then nothing
  // more. The full 64-bit range for x leaves the reader's own overflow detection as the only thing
  // that can refuse it.
  auto pair = [](strict::Reader& in) {
    in.read_int("x", INT64_MIN, INT64_MAX);
    in.expect_blank();
    in.read_int("y", -5, 5);
    in.expect_line_end();
    in.expect_end();
  };
  // The result converts to false when the bytes are valid; otherwise it holds the violation, whose
  // text what() returns. Both ends of each range are tried here, and the table below goes one step
  // past them.
  EXPECT_FALSE(strict::validate("-9223372036854775808 -5\n", pair));
  EXPECT_FALSE(strict::validate("9223372036854775807 5\n", pair));
  struct Case {
    std::string bytes, error;
  };
  // "1 -" is reported at column 4, the byte after the sign, because the sign alone may still begin
  // an integer.
  for (const Case& c : std::vector<Case>{
           {"9223372036854775808 0\n", "line 1, col 1: x = 9223372036854775808 is above 9223372036854775807"},
           {"-9223372036854775809 0\n", "line 1, col 1: x = -9223372036854775809 is below -9223372036854775808"},
           {"1 -6\n", "line 1, col 3: y = -6 is below -5"},
           {"1 -\n", "line 1, col 4: expected the integer y, found a line end"},
           {std::string("1 2\n\0", 5), "line 2, col 1: expected the end of the input, found byte \\x00"},
       }) {
    auto v = strict::validate(c.bytes, pair);
    // Must be fatal: `v` is dereferenced on the next line and holds nothing if the bytes were
    // accepted.
    ASSERT_TRUE(v) << c.bytes;
    EXPECT_EQ(std::string(v->what()), c.error);
  }
}

}  // namespace
