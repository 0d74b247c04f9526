#pragma once

// What a program is expected to do on the valid tests of its problem, from
// the manifest's `expect NAME VERDICT...` lines:
//
//   accepted  on every valid test it ends normally and agrees with main (or
//             the checker accepts its answer)
//   wrong     a wrong answer on at least one valid test
//   tl        over the time limit on at least one
//   ml        over the memory limit on at least one
//   crash     an abnormal end on at least one
//   fails     any of wrong, tl, ml and crash
//
// Several verdicts mean any of them. Tests marked invalid never count.
// `expect NAME in GROUP VERDICT...` looks at the valid tests of one group
// only; `expect NAME score N` (or `score LO..HI`) demands its score.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "problem/diagnostic.h"
#include "problem/verdicts.h"

namespace crosscheck {

// A problem package's rule for a submission: every valid test's verdict is
// in `permitted` (0: any), and some test's verdict is in `required` (0: no
// such demand). `source` says where the rule comes from, for messages.
// submissions.yaml's `use_for_time_limit`: as the rule says (Default), not
// at all (false), or as a lower or upper bound.
enum class TimeUse { Default, No, Lower, Upper };

struct VerdictRule {
  unsigned permitted = 0;
  unsigned required = 0;
  std::string source;
  TimeUse time_use = TimeUse::Default;
};

// What a rule says about time: kAccepted when it permits accepted only (its
// program bounds the time limit from below), kOverTime when it requires
// over the limit alone (it bounds the limit from above), else 0.
unsigned package_kind(const VerdictRule& rule);

// The score an `expect NAME score` line demands: from low to high, both included.
struct ScoreRange {
  double low = 0, high = 0;
};
// How a rule bounds a derived time limit, as the package format says:
// kAccepted (from below) when it permits some verdicts but not TLE,
// kOverTime (from above) when it requires TLE alone, else 0;
// use_for_time_limit overrides both.
unsigned time_limit_bound(const VerdictRule& rule);

struct Expectation {
  std::string program;
  unsigned verdicts = 0;  // ExpectBits: any of them (an `expect` line)
  int line = 0;           // manifest line; 0: implied (main is always expected accepted)
  std::vector<VerdictRule> rules;  // a package's rules, all of which must hold (verdicts 0)
  std::string group;      // set: only this group's tests count
  // Set: only the tests these globs match count (package_glob.h), a key of
  // submissions.yaml as written in tests_key.
  std::vector<std::string> test_globs;
  std::string tests_key;
  bool scored = false;    // a score expectation: the score lies in [low, high]
  double low = 0, high = 0;

  void set_score(ScoreRange range) {
    scored = true;
    low = range.low;
    high = range.high;
  }
  std::string message;    // set: some judged test's judgemessage.txt holds it
};

// Main's implied expectation: accepted on every valid test.
inline Expectation implied_accepted(const std::string& program) {
  Expectation e;
  e.program = program;
  e.verdicts = kAccepted;
  return e;
}

// Whether e speaks of all valid tests' verdicts (not of a group, nor a score).
inline bool about_all_tests(const Expectation& e) {
  return !e.scored && e.group.empty() && e.test_globs.empty() && e.message.empty();
}

// What an expectation demands, for lists and messages: "accepted",
// "score 40", "in small: accepted".
std::string demand_text(const Expectation& e);

// "N" or "LO..HI" of an `expect NAME score` line; or why not.
Result<ScoreRange> parse_score_range(std::string_view text);

// One expectation checked against a matrix.
struct ExpectationResult {
  Expectation expected;
  bool met = false;
  std::string evidence;  // "expected wrong, but it passed all 12 valid tests"
};

// The verdict bits of the words after the program's name, or a diagnostic
// naming the first unknown word.
Result<unsigned> parse_verdicts(const std::vector<std::string_view>& words);

// "accepted", "wrong or tl", ...
std::string verdicts_text(unsigned verdicts);

// An expectation as words: its verdicts, or its rules
// ("permitted accepted or wrong, required wrong").
std::string expectation_text(const Expectation& e);

// The package format's verdict words: AC accepted, WA wrong, TLE tl, RTE
// crash; 0 for any other word.
unsigned verdict_of_package_word(std::string_view word);

// Verdict bits as a package's list: "[AC, WA]" (memory has no word there).
std::string package_words(unsigned bits);

}  // namespace crosscheck
