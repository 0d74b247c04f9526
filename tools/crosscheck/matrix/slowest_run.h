#pragma once

// The slowest of a program's runs, the one walk behind the time limit a
// package derives from its runs and behind the time-limit advice. A run
// stopped at the limit (TL, or WALL: its time never measured) counts as at
// least the limit.

#include <algorithm>
#include <cstddef>
#include <optional>

#include "matrix/outcome.h"

namespace crosscheck {

struct TimedRun {
  std::size_t test = 0;  // index into ProblemOutcome::tests
  const ProgramRun* run = nullptr;
  double seconds = 0;    // its CPU time, at least the time limit when stopped
  bool stopped = false;  // stopped at the limit: the true time is larger
};

// Program p's slowest run over the tests for which counts(test index) holds;
// nullopt when it ran none of them. Of two runs of the same time, a
// wall-clock stop outweighs a measured one.
template <class Counts>
std::optional<TimedRun> slowest_run(const ProblemOutcome& outcome, std::size_t p, Counts counts) {
  std::optional<TimedRun> slowest;
  for (std::size_t t = 0; t < outcome.tests.size(); ++t) {
    if (p >= outcome.tests[t].runs.size() || !counts(t)) continue;
    const ProgramRun& run = outcome.tests[t].runs[p];
    bool stopped = run.result.end == End::TimeLimit || run.result.end == End::WallLimit;
    double seconds = stopped ? std::max(run.result.seconds, outcome.resolved.time_limit) : run.result.seconds;
    bool wall = run.result.end == End::WallLimit;
    bool slower = !slowest || seconds > slowest->seconds ||
                  (seconds == slowest->seconds && wall && slowest->run->result.end != End::WallLimit);
    if (slower) slowest = TimedRun{t, &run, seconds, stopped};
  }
  return slowest;
}

}  // namespace crosscheck
