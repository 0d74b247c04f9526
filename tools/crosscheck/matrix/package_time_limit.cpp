#include "matrix/package_time_limit.h"

#include <fmt/format.h>

#include <cmath>

#include "matrix/slowest_run.h"

namespace crosscheck {
namespace {

// A submission's slowest run over the valid tests; nullopt when it ran none.
std::optional<TimedRun> slowest_submission_run(const ProblemOutcome& o, std::size_t p) {
  auto valid = [&](std::size_t t) {
    const TestOutcome& test = o.tests[t];
    if (!test.test || test.test->invalid) return false;
    const ProgramRun& run = test.runs[p];
    return run.ran() && run.result.end != End::NotStarted && run.result.end != End::Interrupted;
  };
  return slowest_run(o, p, valid);
}

std::string seconds_text(double s) { return fmt::format("{:g} s", s); }

std::string run_text(const TimedRun& r) {
  return fmt::format("{} ({}{} on #{})", r.run->program, r.stopped ? "over " : "", seconds_text(r.seconds),
                     r.test + 1);
}

// The smallest multiple of the resolution at least the bound (one step at least).
double round_up(double bound, double resolution) {
  double steps = std::ceil(bound / resolution - 1e-9);
  return std::max(1.0, steps) * resolution;
}

}  // namespace

void settle_package_time_limit(ProblemOutcome& o) {
  if (!o.resolved.derive_time_limit || !o.problem->derived_time_limit || o.tests.empty()) return;
  const TimeMultipliers& m = *o.problem->derived_time_limit;
  const double run_limit = o.resolved.time_limit;
  const std::string where = o.problem->manifest + ": ";
  std::optional<TimedRun> accepted, tle;  // the slowest must-accept run; the fastest must-exceed program
  for (const Expectation& e : o.problem->expectations) {
    if (e.rules.empty()) continue;
    unsigned kind = package_kind(e.rules.front());
    for (std::size_t p = 0; p < o.problem->programs.size(); ++p) {
      if (o.problem->programs[p] != e.program) continue;
      std::optional<TimedRun> s = slowest_submission_run(o, p);
      if (!s) continue;
      if (kind == kAccepted && (!accepted || s->seconds > accepted->seconds)) accepted = s;
      if (kind == kOverTime && (!tle || s->seconds < tle->seconds)) tle = s;
    }
  }
  if (!accepted) {
    o.resolved.errors.push_back(where + "no limits.time_limit, and no accepted submission ran a valid test: "
                                "the runs are judged by the run limit of " + seconds_text(run_limit));
    return;
  }
  double limit = round_up(m.ac_to_time_limit * accepted->seconds, m.resolution);
  if (accepted->stopped || limit > run_limit) {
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
  if (tle->seconds >= needed) {
    o.resolved.time_limit_note += fmt::format("; the fastest time-limit submission {} needs over {} x it",
                                              run_text(*tle), m.time_limit_to_tle);
    return;
  }
  o.resolved.errors.push_back(where + "the time-limit submission " + run_text(*tle) + " is not " +
                              fmt::format("{}", m.time_limit_to_tle) + " x the derived time limit of " +
                              seconds_text(limit) + " (" + seconds_text(needed) +
                              "): the tests do not separate it from the accepted submissions by time");
}

}  // namespace crosscheck
