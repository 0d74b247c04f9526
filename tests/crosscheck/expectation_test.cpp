// Expected verdicts and time-limit advice as functions, on small synthetic
// matrices, and the manifest line that reproduces a found test.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comparing/compare.h"
#include "comparing/expectation_check.h"
#include "comparing/time_advice.h"
#include "problem/manifest.h"
#include "problem/test_line.h"
#include "problem/text.h"

namespace crosscheck {
namespace {

// One cell of a synthetic matrix: "A"/"B" answer text, "TL", "SEGV", "-" (not run).
ProgramRun cell(const std::string& program, const std::string& what, double seconds = 0.1) {
  // A word other than the three special ones is taken as answer text: "A" becomes a normal exit
  // with the answer "A\n". Two cells of a row therefore agree exactly when they hold the same
  // letter, and a cell is a wrong answer when its letter differs from that of the main program.
  ProgramRun r;
  r.program = program;
  r.result.seconds = seconds;
  if (what == "-") {
    r.skip = Skip::NotSelected;
  } else if (what == "TL") {
    r.result.end = End::TimeLimit;
  } else if (what == "SEGV") {
    r.result.end = End::Signaled;
    // 11 is SIGSEGV on Linux; the evidence text "ended with SIGSEGV" expected further down depends
    // on this number.
    r.result.code = 11;
  } else {
    r.result.end = End::Exited;
    r.answer = what + "\n";
  }
  return r;
}

// A problem parsed from manifest text, together with a made-up outcome for its tests. The outcome
// holds pointers into the problem member beside it, so a Matrix has to stay where it was built: a
// copy would still point into the original, and adding to problem.tests could leave the pointers
// dangling.
struct Matrix {
  Problem problem;
  ProblemOutcome outcome;

  // rows: per test its cells in program order; invalid: tests marked invalid.
  Matrix(const std::string& manifest, const std::vector<std::vector<std::string>>& rows) {
    problem = parse_manifest(manifest, "manifest");
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(problem.errors.empty()) << problem.errors.front();
    outcome.problem = &problem;
    outcome.tests.resize(rows.size());
    // There may be fewer rows than tests in the manifest, and the tests left over simply have no
    // outcome. More rows than tests would index past the end of problem.tests.
    for (std::size_t t = 0; t < rows.size(); ++t) {
      outcome.tests[t].test = &problem.tests[t];
      // Columns follow the order of the manifest's programs line. The run time depends on the row
      // alone: 0.1 s on test #1, 0.2 s on #2, 0.3 s on #3, which the advice per group relies on.
      for (std::size_t p = 0; p < rows[t].size(); ++p)
        outcome.tests[t].runs.push_back(cell(problem.programs[p], rows[t][p], 0.1 * (t + 1)));
    }
  }
};

// Summarizes the matrix and keeps only the expectations that failed, as "program: evidence". An
// empty result means that all were met, the implied one for the main program included.
std::vector<std::string> unmet(const std::string& manifest,
                               const std::vector<std::vector<std::string>>& rows) {
  Matrix m(manifest, rows);
  std::vector<std::string> out;
  for (const auto& e : summarize(m.outcome).expectations)
    if (!e.met) out.push_back(e.expected.program + ": " + e.evidence);
  return out;
}

using Lines = std::vector<std::string>;

const std::string kHead = "programs ok ovf slow\nmain ok\n";

TEST(Expectations, MetAndNotMetWithTheirEvidence) {
  struct Case {
    std::string expects;
    // One inner list per test. The expected evidence numbers tests from 1, so a fault in the
    // second list is reported as "#2".
    std::vector<std::vector<std::string>> rows;
    Lines unmet;
  } cases[] = {
      {"expect ovf wrong\nexpect slow tl\n", {{"A", "A", "A"}, {"A", "B", "TL"}}, {}},
      {"expect ovf wrong\n", {{"A", "A", "A"}, {"A", "A", "A"}},
       {"ovf: expected wrong, but it passed all 2 valid tests"}},
      {"expect slow accepted\n", {{"A", "A", "A"}, {"A", "A", "B"}},
       {"slow: expected accepted, wrong answer on #2"}},
      {"expect ovf crash\n", {{"A", "TL", "A"}, {"A", "A", "A"}},
       {"ovf: expected crash, but it only went over the time limit on #1"}},
      {"expect ovf fails\n", {{"A", "SEGV", "A"}, {"A", "A", "A"}}, {}},
      {"expect ovf wrong tl\n", {{"A", "TL", "A"}}, {}},
      {"expect slow accepted tl\n", {{"A", "A", "A"}}, {}},
      // main is always expected accepted
      {"", {{"SEGV", "A", "A"}}, {"ok: expected accepted, ended with SIGSEGV on #1"}},
      // a program not run on a test, or a test main fails, is not judged
      {"expect slow accepted\n", {{"A", "A", "-"}, {"TL", "A", "B"}},
       {"ok: expected accepted, over the time limit on #2"}},
  };
  for (const auto& c : cases) {
    std::string manifest = kHead + c.expects + "input 1\ninput 2\n";
    // The whole list is compared, so an additional unmet expectation fails the case just as a
    // missing one does.
    EXPECT_EQ(unmet(manifest, c.rows), c.unmet) << c.expects;
  }
}

TEST(Expectations, InvalidTestsNeverCount) {
  std::string manifest = kHead + "expect ovf accepted\ninput 1\ninput 2\n";
  Matrix m(manifest, {{"A", "A", "A"}, {"A", "B", "A"}});
  EXPECT_FALSE(summarize(m.outcome).expectations_met());
  // The outcome points at this same test, so setting the mark here is seen by the next summary
  // without rebuilding the matrix. Test #2 holds the only wrong answer of ovf; once it is invalid,
  // only the accepted run on #1 is left to judge.
  m.problem.tests[1].invalid = true;
  EXPECT_TRUE(summarize(m.outcome).expectations_met());
}

TEST(Expectations, ManifestErrors) {
  struct Case {
    std::string line, error;
  } cases[] = {
      {"expect", "'expect' names no program"},
      {"expect ok", "'expect' needs a program and at least one verdict (accepted, wrong, tl, ml, crash or fails)"},
      {"expect ovf right", "unknown verdict 'right' (accepted, wrong, tl, ml, crash or fails)"},
      {"expect nobody wrong", "'expect' names 'nobody', which is not among the programs"},
      {"expect ok wrong", "main program 'ok' is always expected accepted"},
  };
  for (const auto& c : cases) {
    Problem p = parse_manifest(kHead + c.line + "\n", "m");
    // ASSERT rather than EXPECT: it leaves the test when the count is wrong, before errors[0]
    // could read from an empty list. Exactly one error also means that a bad line brings no
    // follow-up errors.
    ASSERT_EQ(p.errors.size(), 1u) << c.line;
    EXPECT_EQ(p.errors[0], "m:3: " + c.error);
  }
  Problem twice = parse_manifest(kHead + "expect ovf wrong\nexpect ovf tl\n", "m");
  ASSERT_EQ(twice.errors.size(), 1u);
  EXPECT_EQ(twice.errors[0], "m:4: 'expect' names 'ovf' twice");
}

TEST(TimeAdvice, SmallestHalfSecondStepAboveTwiceTheSlowestAccepted) {
  struct Case {
    std::vector<double> accepted, tl;
    double suggested;  // 0: none
  } cases[] = {
      {{0.1}, {}, 0.5},        // at least one step
      {{0.25}, {}, 0.5},       // exactly 2x
      {{0.26, 0.1}, {}, 1.0},  // the slowest counts
      {{0.6}, {3.0}, 1.5},
      {{0.6}, {1.5}, 0},       // 1.5 does not exceed 1.5
      {{0.6}, {1.6, 1.2}, 0},  // every tl program must exceed it
      {{1.0}, {2.3}, 2.0},
      {{1.0}, {2.0}, 0},
  };
  for (const auto& c : cases) {
    std::vector<SlowestRun> accepted, tl;
    // The fields are program, seconds, test number and whether the run was stopped over its limit.
    // With false, the seconds count as a measured time.
    for (double s : c.accepted) accepted.push_back({"ok", s, 1, false});
    for (double s : c.tl) tl.push_back({"slow", s, 2, false});
    TimeAdvice a = advise_time_limit(accepted, tl);
    // No suggestion becomes 0, as in the table. Comparing doubles exactly works here because
    // multiples of 0.5 have an exact binary form.
    EXPECT_EQ(a.suggested.value_or(0), c.suggested) << c.accepted[0];
    // Either a limit or a reason for having none is given, never both and never neither.
    EXPECT_EQ(a.why_none.empty(), a.suggested.has_value());
  }
}

// A limit the problem has is kept while it holds within 10%, so that times
// wandering from run to run do not move the advice between 1.5 s and 2.0 s.
TEST(TimeAdvice, KeepsTheProblemsOwnLimitWhileItHolds) {
  // Worked bounds for the upper side: at 0.74 s, 2.2x is 1.628 and one step more is 2.128, so a
  // current limit of 2.0 is kept. At 0.40 s the same sum is 0.88 + 0.5 = 1.38, so 2.0 is too
  // generous and the advice falls to 1.0.
  struct Case {
    double accepted, tl;  // tl 0: none
    double current, suggested;
  } cases[] = {
      {0.74, 0, 2.0, 2.0},   // 2x is 1.48: 1.5 would do, but 2.0 is kept
      {0.76, 0, 2.0, 2.0},   // 2x is 1.52: 2.0 either way
      {0.76, 0, 1.5, 1.5},   // 1.5 is within 10% of 1.52: kept
      {0.90, 0, 1.5, 2.0},   // 1.5 is too short: the advice moves
      {0.40, 0, 2.0, 1.0},   // 2.0 is more than a step above 2.2x: the advice moves
      {0.76, 2.0, 2.0, 2.0}, // the tl program was stopped at 2.0: still over it
      {0.76, 1.8, 2.0, 0},   // the tl program ends within 2.0: no limit holds
  };
  for (const auto& c : cases) {
    std::vector<SlowestRun> tl;
    // A tl time equal to the current limit stands for a run that was stopped there, so its true
    // time is longer. Without that flag, 2.0 would not exceed a limit of 2.0 and the case would
    // end with no suggestion.
    if (c.tl) tl.push_back({"slow", c.tl, 2, c.tl == c.current});
    TimeAdvice a = advise_time_limit({{"ok", c.accepted, 1, false}}, tl, c.current);
    EXPECT_EQ(a.suggested.value_or(0), c.suggested) << c.accepted << " " << c.current;
  }
}

TEST(TimeAdvice, SaysWhyTheTestsDoNotSeparateByTime) {
  TimeAdvice a = advise_time_limit({{"ok", 1.0, 3, false}}, {{"slow", 1.3, 5, false}});
  EXPECT_EQ(a.why_none, "slow is within 1.3x of ok: the tests do not separate them by time");
  EXPECT_EQ(describe_advice(a),
            "time limit advice: accepted ok 1.00s (#3); slowest tl: slow 1.30s (#5); no limit to "
            "suggest: slow is within 1.3x of ok: the tests do not separate them by time");
  // A run stopped over its limit is printed with ">", since its seconds are only a lower bound.
  // Twice 0.2 s is 0.4 s, which rounds up to the 0.5 s suggested.
  EXPECT_EQ(describe_advice(advise_time_limit({{"ok", 0.2, 1, false}}, {{"slow", 2, 4, true}})),
            "time limit advice: accepted ok 200ms (#1); slowest tl: slow >2.00s (#4); suggested "
            "limit 0.5s");
  EXPECT_EQ(advise_time_limit({}, {}).why_none, "no accepted program ran a valid test");
}

TEST(TimeAdvice, AWallStopIsAtLeastTheLimitNeverAMeasuredTime) {
  // A sleeper stopped by the wall clock after 0 ms of CPU, under a 1 s limit.
  SlowestRun sleeper = slowest_run_of("sleeper", 0.0, 2, false, true, false, 1.0);
  // The limit replaces the measured 0 s, which would make a sleeper look like the fastest program
  // of all.
  EXPECT_EQ(sleeper.seconds, 1.0);
  EXPECT_TRUE(sleeper.over_limit);
  EXPECT_EQ(describe_advice(advise_time_limit({{"ok", 0.2, 1, false}}, {sleeper})),
            "time limit advice: accepted ok 200ms (#1); slowest tl: sleeper at least 1.00s (#2, "
            "WALL); suggested limit 0.5s");
  // An accepted program stopped by the wall clock: its time is not known.
  TimeAdvice a = advise_time_limit({sleeper}, {});
  // A lower bound is enough for a tl program, which only has to lie above the suggestion. An
  // accepted program needs its real time, because the limit is derived by doubling it.
  EXPECT_FALSE(a.suggested);
  EXPECT_EQ(a.why_none, "sleeper was stopped by the wall clock on #2: its time is not known");
}

TEST(TimeAdvice, SaysWhenTheMachineWasTooBusyToMeasure) {
  // Apart from the CPU time, this differs from the sleeper in the last flag only, and that flag
  // adds the advice to run again. The 0.3 s is again raised to the limit of 1.0 s.
  SlowestRun busy = slowest_run_of("solver", 0.3, 4, false, true, true, 1.0);
  EXPECT_EQ(describe_advice(advise_time_limit({busy}, {})),
            "time limit advice: accepted solver at least 1.00s (#4, WALL); no limit to suggest: "
            "solver was stopped by the wall clock on #4: its time is not known; the machine was "
            "too busy to measure solver (#4): run again on a quieter machine");
}

TEST(TestLine, ReproducesTheBytesThroughTheManifestReader) {
  // These are bytes that a careless line would lose: blanks at either end, a '#' that would start
  // a comment, a backslash, a missing final newline. The sample with a NUL needs its explicit
  // length, or the string would end before its first byte.
  const std::string samples[] = {"5 17\n", "", "\n", " a b \n", "1\n2\n", "x # y\\z",
                                 std::string("\0\xff\t\r\v", 5), "no line end", "  \n"};
  for (const auto& bytes : samples) {
    std::string line = test_line_for(bytes);
    // The trailing comment is part of the check: the reader strips it, and blanks that belong to
    // the test must survive next to it.
    Problem p = parse_manifest("programs a\n" + line + "  # a comment\n", "m");
    ASSERT_TRUE(p.errors.empty()) << line << ": " << p.errors.front();
    ASSERT_EQ(p.tests.size(), 1u) << line;
    EXPECT_EQ(p.tests[0].bytes, bytes) << line;
  }
  // An input line implies one final newline, so it can only stand for bytes that end in one.
  // "1\n2" does not, and is written with escapes instead.
  EXPECT_EQ(test_line_for("5 17\n"), "input 5 17");
  EXPECT_EQ(test_line_for("1\n2"), "bytes 1\\n2");
  EXPECT_EQ(test_line_for(""), "bytes");
}

}  // namespace
}  // namespace crosscheck

namespace crosscheck {
namespace {

// Test groups: which tests belong to which group, and the manifest errors.
TEST(Groups, TestsBelongToTheGroupAboveThemExceptSamples) {
  Problem p = parse_manifest(kHead +
                                 "input 0\n"
                                 "group small score 40\n"
                                 "input 1\n"
                                 "sample input 2\n"
                                 "group large score 60 aggregation sum require small\n"
                                 "invalid input 3\n"
                                 "input 4\n",
                             "m");
  ASSERT_TRUE(p.errors.empty()) << p.errors.front();
  std::vector<int> groups;
  for (const auto& t : p.tests) groups.push_back(t.group);
  // The values are indexes into p.groups, with -1 for no group. The sample gets -1 although it
  // stands below "small", whereas the invalid test still belongs to "large".
  EXPECT_EQ(groups, (std::vector<int>{-1, 0, -1, 1, 1}));
  ASSERT_EQ(p.groups.size(), 2u);
  EXPECT_EQ(p.groups[1].name, "large");
  EXPECT_EQ(p.groups[1].score, 60);
  EXPECT_EQ(p.groups[1].aggregation, Aggregation::Sum);
  EXPECT_EQ(p.groups[1].required, (std::vector<std::string>{"small"}));
  EXPECT_EQ(p.groups[1].line, 7);
}

TEST(Groups, ManifestErrorsAtTheirLine) {
  struct Case {
    std::string lines, error;
  } cases[] = {
      {"group", "m:3: 'group' names no group"},
      {"group a/b", "m:3: group name 'a/b' must be 1 to 64 letters, digits, '_', '-' or '.', not starting with '-' or '.'"},
      {"group -a", "m:3: group name '-a' must be 1 to 64 letters, digits, '_', '-' or '.', not starting with '-' or '.'"},
      {"group a\ngroup a", "m:4: group 'a' named twice"},
      {"group a require b", "m:3: group 'a' requires 'b', which is not a group"},
      {"group a require b\ngroup b", "m:3: group 'a' requires 'b', which comes after it"},
      {"group a require a", "m:3: group 'a' cannot require itself"},
      {"group a require", "m:3: 'require' names no group"},
      {"group a score -1", "m:3: score must be a number from 0 to 1e9, not '-1'"},
      {"group a score 1e3", "m:3: score must be a number from 0 to 1e9, not '1e3'"},
      {"group a score", "m:3: 'score' needs a value"},
      {"group a score 1 score 2", "m:3: 'score' given twice"},
      {"group a aggregation max", "m:3: aggregation must be 'pass-fail', 'sum' or 'min', not 'max'"},
      {"group a points 3", "m:3: unknown group option 'points' (score, aggregation or require)"},
      {"group a score 5\nexpect ovf in b wrong", "m:4: 'expect' names group 'b', which is not a group"},
      {"group a\nexpect ovf score 5", "m:4: 'expect ovf score' needs a group worth points ('group NAME score N')"},
      {"group a score 5\nexpect ovf score 5..4", "m:4: 'expect NAME score' takes a score N or a range LO..HI of numbers from 0 to 1e9"},
      {"group a score 5\nexpect ovf score", "m:4: 'expect NAME score' takes a score N or a range LO..HI of numbers from 0 to 1e9"},
      {"group a score 5\nexpect ovf in a", "m:4: 'expect' needs a program and at least one verdict (accepted, wrong, tl, ml, crash or fails)"},
      {"group a score 5\nexpect ovf score 1\nexpect ovf score 2", "m:5: 'expect' names 'ovf' score twice"},
      {"group a score 5\nexpect ovf in a wrong\nexpect ovf in a tl", "m:5: 'expect' names 'ovf' in 'a' twice"},
  };
  for (const auto& c : cases) {
    Problem p = parse_manifest(kHead + c.lines + "\n", "m");
    // A required group that comes later and one that does not exist give different errors, yet
    // both are reported at the line of the group that requires them.
    ASSERT_EQ(p.errors.size(), 1u) << c.lines;
    EXPECT_EQ(p.errors[0], c.error);
  }
  // One program may carry a verdict, a score and a group expectation at once;
  // main may be given a score.
  Problem all = parse_manifest(kHead + "group a score 5\nexpect ovf wrong\nexpect ovf score 0..5\n"
                                       "expect ovf in a accepted\nexpect ok score 5\n", "m");
  EXPECT_TRUE(all.errors.empty()) << all.errors.front();
}

// The programs' scores on a synthetic matrix: ok always right, ovf wrong
// where marked "B".
std::vector<std::string> scores_of(const std::string& groups, const std::vector<std::vector<std::string>>& rows) {
  Matrix m(kHead + groups, rows);
  auto s = summarize(m.outcome);
  std::vector<std::string> out;
  // Scores are absent when no group is worth points, which the table below writes as an empty
  // list.
  if (!s.scores) return out;
  for (const auto& p : s.scores->programs)
    out.push_back(p.program + " " + score_text(p.total) + ": " + group_scores_text(p));
  return out;
}

TEST(Groups, ScoresByAggregation) {
  // ovf is wrong on test 2 and slow runs over time on test 3, so each has 3 of 4 accepted. With
  // sum that earns 30 * 3/4 = 22.5; with pass-fail and min one failed test costs the whole group.
  const std::vector<std::vector<std::string>> rows = {
      {"A", "A", "A"}, {"A", "B", "A"}, {"A", "A", "TL"}, {"A", "A", "A"}};
  struct Case {
    std::string groups;
    Lines scores;
  } cases[] = {
      {"group g score 30\ninput 1\ninput 2\ninput 3\ninput 4\n",
       {"ok 30: g 30/30 (4/4 accepted)", "ovf 0: g 0/30 (3/4 accepted)", "slow 0: g 0/30 (3/4 accepted)"}},
      {"group g score 30 aggregation sum\ninput 1\ninput 2\ninput 3\ninput 4\n",
       {"ok 30: g 30/30 (4/4 accepted)", "ovf 22.5: g 22.5/30 (3/4 accepted)",
        "slow 22.5: g 22.5/30 (3/4 accepted)"}},
      {"group g score 30 aggregation min\ninput 1\ninput 2\ninput 3\ninput 4\n",
       {"ok 30: g 30/30 (4/4 accepted)", "ovf 0: g 0/30 (3/4 accepted)", "slow 0: g 0/30 (3/4 accepted)"}},
      // A group's points need its required groups passed in full.
      {"group a score 10\ninput 1\ninput 2\ngroup b score 20 require a\ninput 3\ninput 4\n",
       {"ok 30: a 10/10 (2/2 accepted), b 20/20 (2/2 accepted)",
        "ovf 0: a 0/10 (1/2 accepted), b 0/20 (needs a)",
        "slow 10: a 10/10 (2/2 accepted), b 0/20 (1/2 accepted)"}},
      // Tests before the first group and groups without points count for nothing.
      {"input 1\ngroup a\ninput 2\ngroup b score 7 aggregation sum\ninput 3\ninput 4\n",
       {"ok 7: a 0/0 (1/1 accepted), b 7/7 (2/2 accepted)", "ovf 7: a 0/0 (0/1 accepted), b 7/7 (2/2 accepted)",
        "slow 3.5: a 0/0 (1/1 accepted), b 3.5/7 (1/2 accepted)"}},
      {"group a\ninput 1\ninput 2\ninput 3\ninput 4\n", {}},  // no points: no scores
  };
  for (const auto& c : cases) EXPECT_EQ(scores_of(c.groups, rows), c.scores) << c.groups;
}

TEST(Groups, ScoreAndGroupExpectations) {
  // Tests 1 and 2 are in small, 3 and 4 in large. Both ovf and slow fail only test 3, so each
  // scores 40 of 100; slow shows that the upper end of 30..40 is included.
  const std::string groups = "group small score 40\ninput 1\ninput 2\ngroup large score 60\ninput 3\ninput 4\n";
  const std::vector<std::vector<std::string>> rows = {
      {"A", "A", "A"}, {"A", "A", "A"}, {"A", "B", "TL"}, {"A", "A", "A"}};
  struct Case {
    std::string expects;
    Lines unmet;
  } cases[] = {
      {"expect ovf score 40\nexpect slow score 30..40\nexpect ok score 100\n", {}},
      {"expect ovf in small accepted\nexpect ovf in large wrong\nexpect slow in large tl\n", {}},
      {"expect ovf score 60..100\n",
       {"ovf: expected score 60..100, but it scored 40: small 40/40 (2/2 accepted), large 0/60 (1/2 accepted)"}},
      {"expect ovf in large accepted\n", {"ovf: in large: expected accepted, wrong answer on #3"}},
      {"expect slow in small tl\n", {"slow: in small: expected tl, but it passed all 2 valid tests"}},
  };
  // The expect lines come before the groups they name, so this also checks that group names are
  // resolved without regard to their order in the manifest.
  for (const auto& c : cases) EXPECT_EQ(unmet(kHead + c.expects + groups, rows), c.unmet) << c.expects;
}

TEST(Groups, TimeAdvicePerGroup) {
  // Run t takes 0.1 * (t + 1) seconds; only programs expected accepted count.
  Matrix m(kHead + "expect ovf in small accepted\ngroup small score 1\ninput 1\ninput 2\ngroup large score 1\ninput 3\n",
           {{"A", "A", "A"}, {"A", "A", "A"}, {"A", "B", "A"}});
  auto s = summarize(m.outcome);
  // Test numbers run through the whole problem and do not restart per group: the slowest run in
  // small is #2 at 0.2 s, and large has only #3 at 0.3 s.
  EXPECT_EQ(describe_group_times(s.advice), "slowest accepted run per group: small ok 200ms (#2), large ok 300ms (#3)");
  Matrix none(kHead + "input 1\n", {{"A", "A", "A"}});
  // Without groups the description is empty text, not a heading with nothing after it.
  EXPECT_EQ(describe_group_times(summarize(none.outcome).advice), "");
}

}  // namespace
}  // namespace crosscheck
