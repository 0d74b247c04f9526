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
  ProgramRun r;
  r.program = program;
  r.result.seconds = seconds;
  if (what == "-") {
    r.skip = Skip::NotSelected;
  } else if (what == "TL") {
    r.result.end = End::TimeLimit;
  } else if (what == "SEGV") {
    r.result.end = End::Signaled;
    r.result.code = 11;
  } else {
    r.result.end = End::Exited;
    r.answer = what + "\n";
  }
  return r;
}

struct Matrix {
  Problem problem;
  ProblemOutcome outcome;

  // rows: per test its cells in program order; invalid: tests marked invalid.
  Matrix(const std::string& manifest, const std::vector<std::vector<std::string>>& rows) {
    problem = parse_manifest(manifest, "manifest");
    EXPECT_TRUE(problem.errors.empty()) << problem.errors.front();
    outcome.problem = &problem;
    outcome.tests.resize(rows.size());
    for (std::size_t t = 0; t < rows.size(); ++t) {
      outcome.tests[t].test = &problem.tests[t];
      for (std::size_t p = 0; p < rows[t].size(); ++p)
        outcome.tests[t].runs.push_back(cell(problem.programs[p], rows[t][p], 0.1 * (t + 1)));
    }
  }
};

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
    std::vector<std::vector<std::string>> rows;
    Lines unmet;
  } cases[] = {
      {"expect ovf wrong\nexpect slow tl\n", {{"A", "A", "A"}, {"A", "B", "TL"}}, {}},
      {"expect ovf wrong\n", {{"A", "A", "A"}, {"A", "A", "A"}},
       {"ovf: expected wrong, but it passed all 2 valid tests"}},
      {"expect slow accepted\n", {{"A", "A", "A"}, {"A", "A", "B"}},
       {"slow: expected accepted, wrong answer on #2"}},
      {"expect ovf crash\n", {{"A", "TL", "A"}, {"A", "A", "A"}},
       {"ovf: expected crash, but it only had over the time limit on #1"}},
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
    EXPECT_EQ(unmet(manifest, c.rows), c.unmet) << c.expects;
  }
}

TEST(Expectations, InvalidTestsNeverCount) {
  std::string manifest = kHead + "expect ovf accepted\ninput 1\ninput 2\n";
  Matrix m(manifest, {{"A", "A", "A"}, {"A", "B", "A"}});
  EXPECT_FALSE(summarize(m.outcome).expectations_met());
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
    for (double s : c.accepted) accepted.push_back({"ok", s, 1, false});
    for (double s : c.tl) tl.push_back({"slow", s, 2, false});
    TimeAdvice a = advise_time_limit(accepted, tl);
    EXPECT_EQ(a.suggested.value_or(0), c.suggested) << c.accepted[0];
    EXPECT_EQ(a.why_none.empty(), a.suggested.has_value());
  }
}

TEST(TimeAdvice, SaysWhyTheTestsDoNotSeparateByTime) {
  TimeAdvice a = advise_time_limit({{"ok", 1.0, 3, false}}, {{"slow", 1.3, 5, false}});
  EXPECT_EQ(a.why_none, "slow is within 1.3x of ok: the tests do not separate them by time");
  EXPECT_EQ(describe_advice(a),
            "time limit advice: accepted ok 1.00s (#3); slowest tl: slow 1.30s (#5); no limit to "
            "suggest: slow is within 1.3x of ok: the tests do not separate them by time");
  EXPECT_EQ(describe_advice(advise_time_limit({{"ok", 0.2, 1, false}}, {{"slow", 2, 4, true}})),
            "time limit advice: accepted ok 200ms (#1); slowest tl: slow >2.00s (#4); suggested "
            "limit 0.5s");
  EXPECT_EQ(advise_time_limit({}, {}).why_none, "no accepted program ran a valid test");
}

TEST(TimeAdvice, AWallStopIsAtLeastTheLimitNeverAMeasuredTime) {
  // A sleeper stopped by the wall clock after 0 ms of CPU, under a 1 s limit.
  SlowestRun sleeper = slowest_run_of("sleeper", 0.0, 2, false, true, false, 1.0);
  EXPECT_EQ(sleeper.seconds, 1.0);
  EXPECT_TRUE(sleeper.over_limit);
  EXPECT_EQ(describe_advice(advise_time_limit({{"ok", 0.2, 1, false}}, {sleeper})),
            "time limit advice: accepted ok 200ms (#1); slowest tl: sleeper at least 1.00s (#2, "
            "WALL); suggested limit 0.5s");
  // An accepted program stopped by the wall clock: its time is not known.
  TimeAdvice a = advise_time_limit({sleeper}, {});
  EXPECT_FALSE(a.suggested);
  EXPECT_EQ(a.why_none, "sleeper was stopped by the wall clock on #2: its time is not known");
}

TEST(TimeAdvice, SaysWhenTheMachineWasTooBusyToMeasure) {
  SlowestRun busy = slowest_run_of("solver", 0.3, 4, false, true, true, 1.0);
  EXPECT_EQ(describe_advice(advise_time_limit({busy}, {})),
            "time limit advice: accepted solver at least 1.00s (#4, WALL); no limit to suggest: "
            "solver was stopped by the wall clock on #4: its time is not known; the machine was "
            "too busy to measure solver (#4): run again on a quieter machine");
}

TEST(TestLine, ReproducesTheBytesThroughTheManifestReader) {
  const std::string samples[] = {"5 17\n", "", "\n", " a b \n", "1\n2\n", "x # y\\z",
                                 std::string("\0\xff\t\r\v", 5), "no line end", "  \n"};
  for (const auto& bytes : samples) {
    std::string line = test_line_for(bytes);
    Problem p = parse_manifest("programs a\n" + line + "  # a comment\n", "m");
    ASSERT_TRUE(p.errors.empty()) << line << ": " << p.errors.front();
    ASSERT_EQ(p.tests.size(), 1u) << line;
    EXPECT_EQ(p.tests[0].bytes, bytes) << line;
  }
  EXPECT_EQ(test_line_for("5 17\n"), "input 5 17");
  EXPECT_EQ(test_line_for("1\n2"), "bytes 1\\n2");
  EXPECT_EQ(test_line_for(""), "bytes");
}

}  // namespace
}  // namespace crosscheck
