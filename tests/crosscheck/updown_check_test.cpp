// updown_check as a judge calls it: updown_check INPUT OUTPUT [ANSWER];
// exit 0 accepted, 1 wrong answer, 2 presentation error, 3 failure, and a
// one-line comment on standard error.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/run_program.h"

namespace {

// One call of the checker: the two files' contents, the exit status, and the comment without its
// line break, which the test adds.
struct Case {
  const char* input;
  const char* output;
  int status;
  const char* comment;
};

// Names the case in test listings by the verdict it expects.
void PrintTo(const Case& c, std::ostream* os) { *os << c.comment; }

class UpdownCheck : public testing::TestWithParam<Case> {};

// Calls the checker without the optional answer file. The whole of standard error is compared, so
// a second line would fail as well.
TEST_P(UpdownCheck, JudgesTheLine) {
  const Case& c = GetParam();
  support::TempDir dir;
  dir.write("in", c.input);
  dir.write("out", c.output);
  auto r = support::run("updown_check", {dir.file("in"), dir.file("out")});
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, std::string(c.comment) + "\n");
}

// The input asks for rises and falls, and their sum plus one is the number of values: 3 and 3 need
// 7. In 4 3 6 1 5 7 2 the rises are 3-6, 1-5 and 5-7. With -1 and 3 the sum gives 3 values, so
// that case passes the count and fails on the rises. Bytes are counted from 1: in "1 2" the line
// end is byte 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdownCheck,
    testing::Values(
        Case{"1 0\n", "1 2 \n", 0, "ok 2 values, 1 rises, 0 falls"},
        Case{"", "1 \n", 0, "ok 1 values, 0 rises, 0 falls"},  // missing counts are 0
        Case{"3 3\n", "4 3 6 1 5 7 2 \n", 0, "ok 7 values, 3 rises, 3 falls"},
        Case{"1 0\n", "2 1 \n", 1, "wrong answer 0 rises and 1 falls, expected 1 and 0"},
        Case{"1 1\n", "2 3 3 \n", 1, "wrong answer value 3 appears twice"},
        Case{"1 1\n", "1 4 2 \n", 1, "wrong answer value 4 is outside 1..3"},
        Case{"1 1\n", "1 2 \n", 1, "wrong answer expected 3 values, found 2"},
        Case{"-1 3\n", "1 3 2 \n", 1, "wrong answer 1 rises and 1 falls, expected -1 and 3"},
        Case{"1 0\n", "1 2\n", 2, "presentation error expected one blank after a value at byte 4"},
        Case{"1 0\n", "1  2 \n", 2, "presentation error expected a digit or the line end at byte 3"},
        Case{"1 0\n", "1 2 ", 2, "presentation error the line has no line end at byte 5"},
        Case{"1 0\n", "1 2 \n\n", 2, "presentation error more output after the line at byte 6"},
        Case{"1 0\n", "01 2 \n", 2, "presentation error a value starts with a leading zero at byte 1"}));

// Status 3 keeps a broken call apart from a wrong answer. The search from position 0 tests the
// start of the message, as the rest names a path that changes from run to run.
TEST(UpdownCheckUsage, MissingFileIsACheckerFailure) {
  support::TempDir dir;
  dir.write("in", "1 0\n");
  auto r = support::run("updown_check", {dir.file("in"), dir.file("none")});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err.rfind("fail cannot read ", 0), 0u) << r.err;
  EXPECT_EQ(support::run("updown_check", {}).status, 3);
}

}  // namespace
