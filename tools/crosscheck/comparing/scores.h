#pragma once

// Every program's score on a problem whose test groups are worth points,
// from the verdict table: a test scores 1 when its verdict is Accepted (or
// the share its package output validator gave), else 0; each group
// aggregates its valid tests' scores (see problem/test_group.h), and a group
// whose required groups are not all accepted in full scores 0.

#include <optional>
#include <string>
#include <vector>

#include "comparing/verdict.h"
#include "matrix/outcome.h"

namespace crosscheck {

struct GroupScore {
  std::string group;
  double points = 0;    // what the program earned
  double worth = 0;     // the group's points
  int tests = 0;        // valid tests of the group the program ran
  int accepted = 0;     // of them, accepted
  bool passed = false;  // every one of them accepted (and there was one)
  std::string blocked_by;  // a required group not passed; then points is 0
};

struct ProgramScore {
  std::string program;
  double total = 0;
  std::vector<GroupScore> groups;  // in the problem's group order
};

struct Scores {
  double worth = 0;  // the most a program can score
  std::vector<ProgramScore> programs;  // in program order
};

// nullopt when no group of the problem is worth points. verdicts: per test,
// per program, as the summary holds them.
std::optional<Scores> score_programs(const ProblemOutcome& outcome,
                                     const std::vector<std::vector<std::optional<Verdict>>>& verdicts);

// "small 40/40 (3/3 accepted), large 0/60 (1/4 accepted)".
std::string group_scores_text(const ProgramScore& score);

}  // namespace crosscheck
