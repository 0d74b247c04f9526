#pragma once

// A run's verdict, decided in one place: from how the run ended, its CPU
// time against the limit, and the checker's word on its answer (or, without
// a checker, whether its answer agrees with main's). Every report, the
// expectations, the time advice, the approvals and stress speak in these.

#include <optional>
#include "problem/verdicts.h"
#include <string>
#include <vector>

#include "matrix/outcome.h"

namespace crosscheck {

// What the verdict is decided from; nothing here starts a process.
struct RunFacts {
  bool compile_error = false;
  End end = End::NotStarted;
  int code = 0;
  double cpu_seconds = 0;
  double time_limit = 0;
  // With a checker: its word on the answer; nullopt when it did not judge.
  bool has_checker = false;
  std::optional<bool> checker_accepted;
  bool checker_failed = false;
  // Without a checker: whether the answer agrees with main's; nullopt when
  // there is nothing sound to compare with (main failed on the test).
  std::optional<bool> agrees_with_main;
};

// nullopt: the run is not judged (it could not start, crosscheck was
// interrupted, or its answer had nothing to be judged against).
std::optional<Verdict> decide_verdict(const RunFacts& facts);

// The verdict of one run of a matrix (facts taken from the run); nullopt
// also for a run that did not run.
std::optional<Verdict> run_verdict(const ProgramRun& run, double time_limit, bool has_checker,
                                   std::optional<bool> agrees_with_main);

// What a run counts as where a checker decides: its verdict's label when it
// was judged, else how it ended ("SEGV", "TL"), "answered" for a normal end
// (a test marked invalid is not judged), "" when it did not run (also when
// it does not compile).
std::string judgement_key(const ProgramRun& run, std::optional<Verdict> verdict);

}  // namespace crosscheck
