#pragma once

// The time limit of a package without limits.time_limit, settled after its
// runs, as the package format says: the smallest multiple of
// time_resolution at least ac_to_time_limit times the slowest run of the
// submissions that bound it from below (a rule that permits some verdicts
// but not TLE, or `use_for_time_limit: lower`), over the tests each rule
// applies to; each submission that bounds it from above (a rule requiring
// TLE alone, or `upper`) has to need time_limit_to_tle times it. A limit
// above the run limit, or an upper bound that does not hold, is an error.
//
// `run` runs the submissions that bound the limit from below first, under
// the run limit, derives the limit from them (derived_lower_limit), and
// runs the others under the limit times time_limit_to_tle: a too-slow
// submission then spins to that, not to the run limit, on every test.

#include <optional>
#include <vector>

#include "matrix/outcome.h"

namespace crosscheck {

// Per program of the problem, whether it bounds the derived limit from below.
std::vector<bool> lower_bound_programs(const Problem& problem);

// The limit the lower-bound submissions' runs ask for; nullopt when none
// ran a valid test, one was stopped, or it is above run_limit.
std::optional<double> derived_lower_limit(const ProblemOutcome& outcome, double run_limit);

// Judges the outcome by the derived limit (or says why there is none).
// run_limit: the limit the lower-bound submissions ran under; nullopt: the
// outcome's own time limit (every program ran under it).
void settle_package_time_limit(ProblemOutcome& outcome, std::optional<double> run_limit = std::nullopt);

}  // namespace crosscheck
