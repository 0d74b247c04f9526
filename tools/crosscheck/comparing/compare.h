#pragma once

// Which runs of a test agree. Two runs agree exactly when they ended the same
// way (same exit status or signal) with the same answer bytes, and agree up
// to white space when their answers hold the same words. A run stopped at a
// limit, or one that never started, agrees with nothing. Where the problem
// has a checker, its verdicts decide instead: two runs agree when their
// verdicts are the same, and a test separates when they differ; the answer
// groups stay as information.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comparing/approval_diff.h"
#include "comparing/memory_advice.h"
#include "comparing/scores.h"
#include "comparing/time_advice.h"
#include "problem/expectation.h"
#include "comparing/verdict.h"
#include "matrix/outcome.h"

namespace crosscheck {

// The label of a cell outside `run --programs/--tests` that the run store
// did not hold: no blank, as every approved cell.
inline constexpr std::string_view kNotRunLabel = "not-run";

struct Grouping {
  std::vector<int> exact;           // per run: class of equal outcomes; -1: did not run
  std::vector<int> loose;           // per run: class up to white space; -1: did not run
  std::vector<std::string> labels;  // per run: "A", "A~", "ABRT", "TL", "-", ...
  int exact_classes = 0;
  int loose_classes = 0;
  std::vector<std::string> keys;  // with a checker: per run, its judgement_key

  bool by_verdict() const { return !keys.empty(); }
  bool separates() const;
  bool white_space_only() const { return !by_verdict() && exact_classes > 1 && loose_classes == 1; }
};

Grouping group_runs(const std::vector<ProgramRun>& runs);

// Name of answer class n (0-based): "A".."Z", "AA", "AB", ...
std::string group_letter(int n);

// The capitals of a group label ("A" 1, "AB~3" 2); 0 for anything else, end
// and verdict names of the same shape ("TL", "CE", the signal "IO") included.
std::size_t group_letters(std::string_view label);

// One class of exactly equal outcomes: its programs' names joined by a
// separator, its first run and that run's label.
struct ExactClass {
  std::string members;
  const ProgramRun* first = nullptr;
  std::string label;
};

ExactClass exact_class(const std::vector<ProgramRun>& runs, const Grouping& g, int c,
                       const std::string& separator);

struct Agreement {
  std::string other;
  int exact = 0;      // tests with exactly the same outcome (with a checker: verdict)
  int loose = 0;      // tests that agree only up to white space
  int both_ran = 0;   // tests both programs ran
};

struct ProgramSummary {
  std::string program;
  int tests_run = 0;
  std::vector<Agreement> agreement;  // with every other program, manifest order
  double worst_seconds = 0;
  int worst_seconds_test = 0;        // 1-based test number, 0: none
  long worst_rss_kb = 0;
  int worst_rss_test = 0;
  std::vector<std::pair<int, std::string>> abnormal;  // test number, how it ended
  std::vector<int> rejected;         // tests whose answer the checker rejected
  // How many of its runs got each verdict, in the order of verdict_table().
  std::vector<std::pair<Verdict, int>> verdict_counts;
};

// "ok 31, WA 4, TL 1": a program's verdicts counted; "" when none was judged.
std::string verdict_counts_text(const ProgramSummary& ps);

// A program that did not run at all, and why: it was not found, does not
// build, or no test gives it a run.
struct SetAside {
  std::string program;
  std::string why;
};

struct ProblemSummary {
  std::vector<Grouping> groupings;   // per test
  // Per test, per program: the run's verdict; nullopt where it is not judged
  // (tests marked invalid, tests that could not be made, runs not run).
  std::vector<std::vector<std::optional<Verdict>>> verdicts;
  std::vector<ProgramSummary> programs;
  std::vector<int> separating;       // 1-based numbers of the tests that separate runs
  std::vector<SetAside> set_aside;   // in manifest order
  std::optional<ApprovalDiff> approval;  // set when the problem has approved outcomes
  std::optional<Scores> scores;      // set when the problem's groups are worth points
  std::vector<ExpectationResult> expectations;  // main's implied one first
  TimeAdvice advice;
  MemoryAdvice memory;  // the accepted programs' largest peak against the memory limit

  bool expectations_met() const {
    for (const auto& e : expectations)
      if (!e.met) return false;
    return true;
  }
};

// Up to this many programs, every program's agreement with every other is
// listed; beyond it (the summary would grow with the square of the count)
// each program lists its agreement with the reference program only: main
// when the manifest names one, else the first program.
inline constexpr std::size_t kAllPairsLimit = 24;

// What a program's summary shows when it lists no agreement.
std::string no_agreement_text(std::size_t programs);

ProblemSummary summarize(const ProblemOutcome& outcome);

}  // namespace crosscheck
