// The three cycle solvers on one table of inputs: where they agree, where
// cycle2's shortcut parts from the others, where cycle1 uses a word of the
// wrong length that cycle3 stops on, and on input outside the problem.
#include <gtest/gtest.h>

#include <string>

#include "cycle_expect.h"

namespace {

using cycle_test::expect_outcome;

constexpr const char* kSame = "=";  // as cycle3 answers

struct Row {
  std::string input;
  std::string cycle3, cycle1, cycle2;
};

const Row kRows[] = {
    // n k word                  cycle3           cycle1     cycle2
    {"1 0 a",                    "F 1",           kSame,     kSame},
    {"5 2 abcab",                "F 4",           kSame,     "I 1 4"},
    {"4 1 abab",                 "I 1 3",         kSame,     kSame},
    {"6 3 aabaab",               "I 1 2 4 5",     kSame,     kSame},
    {"5 0 babab",                "I 2 4",         kSame,     kSame},
    {"3 -1 cab",                 "F 2",           kSame,     kSame},
    {"5 5 bbabb",                "F 3",           kSame,     kSame},
    {"7 3 baaabaa",              "F 4",           kSame,     "I 2 3 4 6 7"},
    {"3 7 aaa",                  "I 1 2 3",       kSame,     kSame},
    {"6 4 abaaba",               "I 3 6",         kSame,     "I 1 3 4 6"},
    {"6 2 baabab",               "F 3",           kSame,     "I 2 3 5"},
    {"6 -4 baabab",              "F 3",           kSame,     "I 2 3 5"},
    // bytes from 0x80 are negative: smaller than ASCII, 0x80 the smallest
    {"2 1 \xE9" "a",             "F 1",           kSame,     kSame},
    {"3 1 a\xFF\x80",            "F 3",           kSame,     kSame},
    {"4 2 \x80\x80\xFF\x80",     "I 2 4",         kSame,     "I 1 2 4"},
    // steps far outside [0, n) normalise to the same walk
    {"5 -7 abcab",               "F 1",           kSame,     "I 1 4"},
    {"5 12 abcab",               "F 4",           kSame,     "I 1 4"},
    {"5 -2147483648 abcab",      "F 4",           kSame,     "I 1 4"},
    {"5 2147483647 abcab",       "F 4",           kSame,     "I 1 4"},
    // blanks and line breaks between the items; nothing after the word counts
    {"4\n1\n\tabab\nextra 99\n", "I 1 3",         kSame,     kSame},
    // words of the wrong length: cycle1 reads zero bytes past a short word
    // and the first n bytes of a long one; cycle2 looks within the word and
    // its terminating zero (the smallest byte of an empty word)
    {"3 1 ab",                   "abort 26",      "F 3",     "F 1"},
    {"5 1 ab",                   "abort 26",      "F 3",     "F 1"},
    {"2 1 bab",                  "abort 26",      "F 2",     "F 2"},
    {"2 1 bca",                  "abort 26",      "F 1",     "I"},
    {"1 0",                      "abort 26",      "F 1",     "F 1"},
    {"3 1",                      "abort 26",      "I 1 2 3", "F 1"},
    // k unreadable: the read stops there, cycle1's word read takes the x
    {"3 x ab",                   "abort 26",      "I 2 3",   "F 1"},
    // n outside the problem
    {"",                         "abort 26",      "exit 2",  "exit 2"},
    {" \n\t\n",                  "abort 26",      "exit 2",  "exit 2"},
    {"x 1 ab",                   "abort 24",      "exit 2",  "exit 2"},
    {"0 0 a",                    "abort 26",      "exit 2",  "I"},
    {"0 5",                      "abort 26",      "exit 2",  "I"},
    {"-1 -2147483648 a",         "abort 26",      "exit 2",  "exit 2"},
    {"-3 1 abc",                 "abort 26",      "exit 2",  "exit 2"},
    {"2000000 1 ab",             "abort 26",      "exit 2",  "F 1"},
    {"200001 0 a",               "abort 26",      "exit 2",  "F 1"},
    {"2147483648 1 a",           "abort 26",      "exit 2",  "exit 2"},
};

const std::string& resolve(const Row& row, const std::string& own) {
  return own == kSame ? row.cycle3 : own;
}

TEST(CycleSolverTable, Cycle3) {
  for (const Row& row : kRows) expect_outcome("cycle3", row.input, row.cycle3);
}

TEST(CycleSolverTable, Cycle1) {
  for (const Row& row : kRows) expect_outcome("cycle1", row.input, resolve(row, row.cycle1));
}

TEST(CycleSolverTable, Cycle2) {
  for (const Row& row : kRows) expect_outcome("cycle2", row.input, resolve(row, row.cycle2));
}

std::string word_of(std::size_t length, char c) { return std::string(length, c); }

// cycle3 holds words of up to 999,999 bytes; a longer one is refused before
// anything is written past the buffer.
TEST(CycleSolverLimits, Cycle3RefusesWordBeyondItsBuffer) {
  expect_outcome("cycle3", "3 1 " + word_of(1000000, 'a') + "\n", "exit 2");
  expect_outcome("cycle3", "3 1 " + word_of(2000000, 'b'), "exit 2");
}

TEST(CycleSolverLimits, Cycle3WordFillingItsBufferReachesTheLengthCheck) {
  const std::string longest = word_of(999999, 'a');
  expect_outcome("cycle3", "3 1 " + longest, "abort 26");
  expect_outcome("cycle3", "3 1 " + longest + "\nmore", "abort 26");
  expect_outcome("cycle3", "1000000 1 " + longest + " ", "abort 26");
}

TEST(CycleSolverLimits, Cycle1RefusesWordOrNBeyondItsBuffer) {
  expect_outcome("cycle1", "3 1 " + word_of(200000, 'a'), "exit 2");
  expect_outcome("cycle1", "200001 0 " + word_of(10, 'a'), "exit 2");
}

// n = 200,000 reads positions up to 199,999, the buffer's last byte: behind a
// word of 199,999 bytes that is its terminating zero, the smallest byte.
TEST(CycleSolverLimits, Cycle1UsesTheWholeBuffer) {
  const std::string longest = word_of(199999, 'b');
  expect_outcome("cycle1", "200000 0 " + longest, "F 200000");
  expect_outcome("cycle1", "3 1 bab" + longest.substr(3) + "\nmore", "F 2");
}

TEST(CycleSolverLimits, Cycle2TakesWordsOfAnyLength) {
  std::string word = word_of(3000000, 'b');
  word[2500000] = 'a';
  expect_outcome("cycle2", "3000000 5 " + word, "F 2500001");
  expect_outcome("cycle2", "2500000 5 " + word, "I");
  expect_outcome("cycle2", "2147483647 5 " + word, "F 2500001");
}

}  // namespace
