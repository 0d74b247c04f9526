#pragma once

// The submissions of a problem package: every file or folder directly
// inside a folder of submissions/ is a program, named by its path below
// submissions/ ("accepted/fast.cpp"). Its expectation is one rule over the
// verdicts AC, WA, TLE, RTE (accepted, wrong, tl, crash): the default of
// its folder,
//
//   accepted             permitted AC
//   wrong_answer         permitted AC WA,   required WA
//   time_limit_exceeded  permitted AC TLE,  required TLE
//   run_time_error       permitted AC RTE,  required RTE
//   rejected             required RTE TLE WA
//   brute_force          permitted AC RTE TLE, required RTE TLE
//
// with `permitted` and `required` replaced by those of the entries of
// submissions/submissions.yaml whose glob matches its name or a folder
// above it (later entries win).

#include "problem/manifest.h"

namespace crosscheck {

void read_package_submissions(Problem* problem);

}  // namespace crosscheck
