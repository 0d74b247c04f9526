/*
 * Derives a time limit from the measured runs of an outcome and checks that the submissions meant
 * to be too slow really exceed it by the required factor. The problem's expectations are first
 * reduced to at most two runs, one bounding the limit from each side. Both the early derivation
 * and the final settling turn the lower one into a limit with the same rounding, but only the
 * settling writes to the outcome. The programs' runs must be in the outcome before either is
 * called.
 */
#include "matrix/package_time_limit.h"

#include <fmt/format.h>

#include <cmath>

#include "matrix/slowest_run.h"
#include "problem/package_glob.h"

namespace crosscheck {
namespace {

// Whether test t counts for expectation e: a valid test of its group or
// its test globs, which the program ran to an end.
bool counts_for(const ProblemOutcome& o, const Expectation& e, std::size_t p, std::size_t t) {
  const TestOutcome& test = o.tests[t];
  if (!test.test || test.test->invalid) return false;
  // A negative group must be ruled out before the cast, which would turn it into a huge index.
  if (!e.group.empty() && (test.test->group < 0 || o.problem->groups[static_cast<std::size_t>(test.test->group)].name != e.group))
    return false;
  if (!e.test_globs.empty() && !glob_matches_path(e.test_globs, package_test_name(test.test->path))) return false;
  const ProgramRun& run = test.runs[p];
  return run.ran() && run.result.end != End::NotStarted && run.result.end != End::Interrupted;
}

std::string seconds_text(double s) { return fmt::format("{:g} s", s); }

// The test index is printed from 1, and "over" marks a stopped run: index 2 stopped at 10 s gives
// "(over 10 s on #3)".
std::string run_text(const TimedRun& r) {
  return fmt::format("{} ({}{} on #{})", r.run->program, r.stopped ? "over " : "", seconds_text(r.seconds),
                     r.test + 1);
}

// The smallest multiple of the resolution at least the bound (one step at least).
double round_up(double bound, double resolution) {
  // The small tolerance absorbs floating-point noise: 3 x 0.1 divided by 0.1 comes out just above
  // 3, and would otherwise round up to 4 steps.
  double steps = std::ceil(bound / resolution - 1e-9);
  return std::max(1.0, steps) * resolution;
}

// Callers must test for -1 before using the result as an index.
int column_of(const Problem& problem, const std::string& name) {
  for (std::size_t p = 0; p < problem.programs.size(); ++p)
    if (problem.programs[p] == name) return static_cast<int>(p);
  return -1;
}

// The slowest run that bounds the limit from below, and the fastest of the
// slowest runs that bound it from above (each over its rule's tests).
struct Bounds {
  std::optional<TimedRun> lower, upper;
};

Bounds bounds_of(const ProblemOutcome& o) {
  Bounds b;
  for (const Expectation& e : o.problem->expectations) {
    int column = column_of(*o.problem, e.program);
    if (column < 0 || !e.message.empty()) continue;
    auto p = static_cast<std::size_t>(column);
    for (const VerdictRule& rule : e.rules) {
      unsigned bound = time_limit_bound(rule);
      if (!bound) continue;
      std::optional<TimedRun> s = slowest_run(o, p, [&](std::size_t t) { return counts_for(o, e, p, t); });
      if (!s) continue;
      // The lower side keeps the largest time and the upper side the smallest: accepted runs of
      // 0.8 s and 1.2 s leave 1.2, over-time runs of 5 s and 3 s leave 3.
      if (bound == kAccepted && (!b.lower || s->seconds > b.lower->seconds)) b.lower = s;
      if (bound == kOverTime && (!b.upper || s->seconds < b.upper->seconds)) b.upper = s;
    }
  }
  return b;
}

}  // namespace

// The result is indexed like problem.programs, and one rule that bounds from below is enough to
// mark a program.
std::vector<bool> lower_bound_programs(const Problem& problem) {
  std::vector<bool> lower(problem.programs.size(), false);
  for (const Expectation& e : problem.expectations) {
    int column = column_of(problem, e.program);
    if (column < 0) continue;
    for (const VerdictRule& rule : e.rules)
      if (time_limit_bound(rule) == kAccepted) lower[static_cast<std::size_t>(column)] = true;
  }
  return lower;
}

std::optional<double> derived_lower_limit(const ProblemOutcome& o, double run_limit) {
  if (!o.problem->derived_time_limit) return std::nullopt;
  const TimeMultipliers& m = *o.problem->derived_time_limit;
  Bounds b = bounds_of(o);
  // A stopped run shows only that the program needs at least that long, so no limit can be derived
  // from it.
  if (!b.lower || b.lower->stopped) return std::nullopt;
  double limit = round_up(m.ac_to_time_limit * b.lower->seconds, m.resolution);
  if (limit > run_limit) return std::nullopt;
  return limit;
}

void settle_package_time_limit(ProblemOutcome& o, std::optional<double> given_run_limit) {
  if (!o.resolved.derive_time_limit || !o.problem->derived_time_limit || o.tests.empty()) return;
  const TimeMultipliers& m = *o.problem->derived_time_limit;
  // Copied now, since resolved.time_limit is overwritten below.
  const double run_limit = given_run_limit.value_or(o.resolved.time_limit);
  const std::string where = o.problem->manifest + ": ";
  Bounds b = bounds_of(o);
  const std::optional<TimedRun>& accepted = b.lower;
  const std::optional<TimedRun>& tle = b.upper;
  if (!accepted) {
    o.resolved.time_limit = run_limit;
    o.resolved.errors.push_back(where + "no limits.time_limit, and no accepted submission ran a valid test: "
                                "the runs are judged by the run limit of " + seconds_text(run_limit));
    return;
  }
  // With a multiplier of 2 and a resolution of 1 s, a slowest run of 1.1 s asks for 2.2 s and gets
  // 3 s.
  double limit = round_up(m.ac_to_time_limit * accepted->seconds, m.resolution);
  if (accepted->stopped || limit > run_limit) {
    o.resolved.time_limit = run_limit;
    o.resolved.errors.push_back(where + "no limits.time_limit, and the limit of " + seconds_text(limit) +
                                " that the slowest accepted submission " + run_text(*accepted) +
                                " asks for is above the run limit of " + seconds_text(run_limit) +
                                ": set limits.time_limit");
    return;
  }
  o.resolved.time_limit = limit;
  o.resolved.time_limit_note = fmt::format("time limit {}: {} x the slowest accepted submission {}, in steps of {}",
                                           seconds_text(limit), m.ac_to_time_limit, run_text(*accepted),
                                           seconds_text(m.resolution));
  if (!tle) return;
  double needed = limit * m.time_limit_to_tle;
  // Reaching the threshold exactly is enough: a limit of 3 s with a factor of 1.5 needs 4.5 s, so
  // 4.5 s passes and 4 s is reported.
  if (tle->seconds >= needed) {
    o.resolved.time_limit_note += fmt::format("; the fastest time-limit submission {} needs over {} x it",
                                              run_text(*tle), m.time_limit_to_tle);
    return;
  }
  // The derived limit stays in force here; only the error is added.
  o.resolved.errors.push_back(where + "the time-limit submission " + run_text(*tle) + " is not " +
                              fmt::format("{}", m.time_limit_to_tle) + " x the derived time limit of " +
                              seconds_text(limit) + " (" + seconds_text(needed) +
                              "): the tests do not separate it from the accepted submissions by time");
}

}  // namespace crosscheck
