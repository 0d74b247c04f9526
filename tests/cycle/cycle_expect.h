#pragma once

// Expected outcomes of the cycle solvers in a compact notation, and the check
// of one run against them.
//
//   "F 4", "I 1 3"  the answer: Finite/Infinite and the 1-based positions
//   "I"             "Infinite" with an empty position list
//   "abort 24"      cycle3's failed check at that line (as a failed assert())
//   "exit 2"        input refused with a message and exit status 2
//
// cycle3 and cycle2 write each position followed by a blank; cycle1 separates
// them by blanks and ends the line right after the last one.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace cycle_test {

struct Answer {
  bool finite = false;
  std::vector<int> positions;  // 1-based, ascending
};

inline Answer parse_answer(const std::string& notation) {
  std::istringstream in(notation);
  std::string word;
  in >> word;
  Answer a{word == "F", {}};
  for (int p; in >> p;) a.positions.push_back(p);
  return a;
}

// cycle3 and cycle2: "%d " per position, then the newline.
inline std::string blank_after_each(const Answer& a) {
  std::string out = a.finite ? "Finite\n" : "Infinite\n";
  for (int p : a.positions) out += std::to_string(p) + ' ';
  return out + '\n';
}

// cycle1: blanks between the positions, the newline right after the last.
inline std::string blank_between(const Answer& a) {
  std::string out = a.finite ? "Finite\n" : "Infinite\n";
  for (std::size_t i = 0; i < a.positions.size(); ++i)
    out += std::to_string(a.positions[i]) + (i + 1 < a.positions.size() ? ' ' : '\n');
  return out;
}

inline std::string layout(const std::string& program, const Answer& a) {
  return program == "cycle1" ? blank_between(a) : blank_after_each(a);
}

// The text cycle3 reports for the check at `line`.
inline std::string check_text(int line) {
  return line == 24 ? "scanf(\"%d%d%s\", &n, &k, s)" : "n == strlen(s)";
}

inline void expect_abort(const support::RunResult& r, int line) {
  EXPECT_TRUE(support::ended_by_assertion(r))
      << "exited " << r.exited << " status " << r.status << " signal " << r.signal;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(check_text(line)), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(support::assertion_place("cycle3", line)), std::string::npos) << r.err;
}

inline void expect_refusal(const std::string& program, const support::RunResult& r) {
  EXPECT_TRUE(r.exited) << "signal " << r.signal;
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind(program + ": ", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line expected: " << r.err;
}

// Runs `program` on `input` and checks the outcome given in the notation.
inline void expect_outcome(const std::string& program, const std::string& input,
                           const std::string& expected) {
  SCOPED_TRACE(program + " on \"" + input.substr(0, 60) + "\" expecting " + expected);
  support::RunResult r = support::run(program, {}, input);
  if (expected.rfind("abort ", 0) == 0) {
    expect_abort(r, std::stoi(expected.substr(6)));
  } else if (expected == "exit 2") {
    expect_refusal(program, r);
  } else {
    EXPECT_TRUE(r.exited) << "signal " << r.signal << " " << r.err;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, layout(program, parse_answer(expected)));
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace cycle_test
