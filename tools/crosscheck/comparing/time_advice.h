#pragma once

// Advice on a problem's time limit, from the CPU times of its valid tests:
// the limit should leave the accepted programs (main among them) twice their
// worst time, in round steps of half a second, while every program expected
// to exceed the limit still does.

#include <optional>
#include <string>
#include <vector>

namespace crosscheck {

// A program's slowest run on the problem's valid tests.
struct SlowestRun {
  std::string program;
  double seconds = 0;  // CPU time
  int test = 0;        // 1-based test number
  bool over_limit = false;  // stopped at the limit: the true time is larger
  bool wall_stop = false;   // stopped by the wall clock: its time is only known
                            // to be at least `seconds` (the limit), never measured
  bool machine_busy = false;  // stopped because the machine was too busy to measure it
};

// A run's evidence for the advice: its CPU time, or for a wall-clock stop
// at least the limit (how much more is not known).
SlowestRun slowest_run_of(const std::string& program, double cpu_seconds, int test, bool over_cpu,
                          bool wall_stop, bool machine_busy, double time_limit);

// Where a problem has test groups: the slowest accepted run within one (a
// subtask that must be fast is where the limit is decided).
struct GroupTime {
  std::string group;
  std::optional<SlowestRun> slowest;  // nullopt: no accepted program ran a test of it
};

struct TimeAdvice {
  std::vector<GroupTime> groups;       // in the problem's group order
  std::vector<SlowestRun> accepted;    // main first, then the programs expected accepted
  std::optional<SlowestRun> slowest_tl;  // the slowest program expected to exceed the limit
  std::optional<double> suggested;     // seconds, a multiple of 0.5
  std::string why_none;                // set when no limit can be suggested
  std::vector<SlowestRun> unmeasured;  // runs the machine was too busy to measure
};

// The smallest multiple of 0.5 s that is at least twice the slowest accepted
// time and below the slowest time of every program expected over the limit.
// Times wander from run to run, so a limit the problem has already
// (`current`) is kept while it stays within 10% of those bounds: the
// slowest accepted time at most current / 1.8 and current no step above the
// limit for 2.2x that time, with every program expected over the limit still
// over it. Then the same runs give the same advice from run to run.
TimeAdvice advise_time_limit(std::vector<SlowestRun> accepted, std::vector<SlowestRun> tl,
                             std::optional<double> current = std::nullopt);

// "suggested time limit 1.5 s", or the reason there is none.
std::string describe_advice(const TimeAdvice& advice);

// "slowest accepted run per group: small ok 120ms (#3), large -"; "" without groups.
std::string describe_group_times(const TimeAdvice& advice);

}  // namespace crosscheck
