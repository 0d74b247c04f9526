#pragma once

// `crosscheck approve`: writes each problem's approved file
// (problems/<name>/approved) from the matrix just run. A problem whose matrix
// had errors keeps its old file: outcomes next to an error are not worth
// approving.

#include <ostream>
#include <vector>

#include "matrix/outcome.h"

namespace crosscheck {

// One line per problem on `out` (what was written and what it changed), the
// errors on `err`. Returns 0, or 2 when a problem was not approved.
int approve(const std::vector<ProblemOutcome>& outcomes, std::ostream& out, std::ostream& err);

}  // namespace crosscheck
