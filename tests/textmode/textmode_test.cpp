// Input as an editor on Windows leaves it: line ends of CR LF, and a Ctrl-Z
// byte (0x1A), which ends text-mode input under the Windows C runtime. The
// programs read standard input and map.in in text mode, so on Windows every
// CR LF reaches them as LF; on Linux the CR is a blank to their readers. Both
// platforms must give the same answers to such input, except where a Ctrl-Z
// byte stands inside a cycle word (the only place where a reader takes a
// byte that is no digit, sign or blank).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cycle/cycle_expect.h"
#include "support/run_program.h"

namespace {

std::string with_crlf(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

struct Answer {
  std::string program;
  std::string input;  // with LF line ends
  std::string output;
};

const Answer kAnswers[] = {
    {"tableau1", "5\n17\n", "YES\n"},
    {"tableau4", "3\n50\n", "NO\n"},
    {"cycle1", "5\n2\nabcab\n", "Finite\n4\n"},
    {"cycle2", "5\n2\nabcab\n", "Infinite\n1 4 \n"},
    {"cycle3", "5\n2\nabcab\n", "Finite\n4 \n"},
    {"primes1", "100\n22\n", "20 119\n"},
    {"primes4", "100\n22\n", "20 119\n"},
    {"updown", "3\n2\n", "2 5 3 4 6 1 \n"},
    {"radix1", "-2\n1\n1\n3\n3\n", "6\n"},
    {"radix2", "-2\n1\n1\n3\n3\n", "6\n"},
};

TEST(TextModeInput, CrLfLineEndsGiveTheSameAnswers) {
  for (const Answer& a : kAnswers) {
    for (const std::string& input : {a.input, with_crlf(a.input)}) {
      SCOPED_TRACE(a.program + " on \"" + input + "\"");
      const auto r = support::run(a.program, {}, input);
      EXPECT_TRUE(r.exited && r.status == 0) << r.status << " " << r.err;
      EXPECT_EQ(r.out, a.output);
      EXPECT_EQ(r.err, "");
    }
  }
}

const std::string kStandardMap =
    "11 15\n1 2\n1 3\n1 4\n1 5\n1 6\n2 3\n3 4\n4 5\n5 6\n6 2\n2 7\n3 8\n4 9\n5 10\n6 11\n";

TEST(TextModeInput, MapValidatorsReadCrLfMaps) {
  for (const char* program : {"mapcheck1", "mapcheck2", "mapcheck3"}) {
    SCOPED_TRACE(program);
    support::TempDir dir;
    dir.write("map.in", with_crlf(kStandardMap));
    const auto r = support::run(program, {}, "", dir.path());
    EXPECT_TRUE(r.exited && r.status == 0);
    EXPECT_EQ(dir.read_text("map.out"), "Yes\n");
  }
}

// A Ctrl-Z byte is no part of a number and no blank: a numeric reader stops
// at it on Linux, and on Windows the input ends there. Either way the
// answer is the one for the input cut before it.
TEST(TextModeInput, CtrlZEndsNumericInputOnEitherPlatform) {
  const std::vector<std::vector<std::string>> cases = {
      {"tableau4", "3 \x1a" "50\n", "3 "},
      {"primes4", "100\n\x1a" "22\n", "100\n"},
      {"updown", "3\n2\x1a" "7\n", "3\n2"},
      {"radix2", "-2 1 1\x1a 3 3\n", "-2 1 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0] + " on \"" + c[1] + "\"");
    const auto cut = support::run(c[0], {}, c[2]);
    const auto r = support::run(c[0], {}, c[1]);
    EXPECT_EQ(r.exited, cut.exited);
    EXPECT_EQ(r.status, cut.status);
    EXPECT_EQ(r.out, cut.out);
    EXPECT_EQ(r.err, cut.err);
  }
  support::TempDir dir;
  dir.write("map.in", kStandardMap.substr(0, 20) + "\x1a" + kStandardMap.substr(20));
  support::run("mapcheck1", {}, "", dir.path());
  EXPECT_EQ(dir.read_text("map.out"), "No\n");
}

// Inside a cycle word a Ctrl-Z byte is a byte of the word on Linux (the
// smallest of this word); on Windows the word, and the input, end before it.
TEST(TextModeInput, CtrlZInACycleWordEndsItOnWindows) {
  struct Row {
    std::string input, cycle3, cycle1, cycle2;  // cycle_expect.h notation
  };
  const Row linux_rows[] = {
      {"3 1 ab\x1a\n", "F 3", "F 3", "F 3"},
      {"2 1 \x1a" "a", "F 1", "F 1", "F 1"},
  };
  const Row windows_rows[] = {
      {"3 1 ab\x1a\n", "abort 26", "F 3", "F 1"},
      {"2 1 \x1a" "a", "abort 26", "I 1 2", "F 1"},
  };
  for (const Row& row : support::kWindowsPrograms ? windows_rows : linux_rows) {
    cycle_test::expect_outcome("cycle3", row.input, row.cycle3);
    cycle_test::expect_outcome("cycle1", row.input, row.cycle1);
    cycle_test::expect_outcome("cycle2", row.input, row.cycle2);
  }
}

// The input validators judge the bytes of a test as they stand, on Windows
// too: a CR or a Ctrl-Z is reported, not read away.
TEST(TextModeInput, ValidatorsSeeEveryByte) {
  auto r = support::run("tableau_validator", {}, "3 5\x1a\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "line 1, col 4: expected a line end, found byte \\x1A\n");
  r = support::run("cycle_validator", {}, "3 1 ab\r\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("byte \\x0D"), std::string::npos) << r.err;
}

// The checker reads the solver's answer as that platform writes it.
TEST(TextModeInput, CheckerAcceptsTheAnswerAsWritten) {
  support::TempDir dir;
  dir.write("in", "1 0\n");
  dir.write("out", support::kWindowsPrograms ? "1 2 \r\n" : "1 2 \n");
  const auto r = support::run("updown_check", {dir.file("in"), dir.file("out")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "ok 2 values, 1 rises, 0 falls\n");
}

}  // namespace
