#pragma once

// The time limit of a package without limits.time_limit, settled after its
// runs: every program ran under the run limit (--tl is not given then; the
// default limit), and the limit its verdicts are judged by is derived from
// the CPU times of the submissions that must be accepted (at least
// ac_to_time_limit times the slowest, in steps of time_resolution). Each
// submission that must exceed the limit has to need time_limit_to_tle
// times it; one that does not, or a limit above the run limit, is an error.

#include "matrix/outcome.h"

namespace crosscheck {

void settle_package_time_limit(ProblemOutcome& outcome);

}  // namespace crosscheck
