#pragma once

// Checks the expected verdicts of a problem's programs against its matrix,
// and gathers the CPU times the time-limit advice needs.

#include <string>
#include <vector>

#include "comparing/compare.h"
#include "comparing/time_advice.h"
#include "problem/expectation.h"
#include "matrix/outcome.h"

namespace crosscheck {

// Every expectation of the problem (main's implied one first).
std::vector<ExpectationResult> check_expectations(const ProblemOutcome& outcome,
                                                  const ProblemSummary& summary);

// The slowest valid runs of main and the accepted programs, and of the
// programs expected over the limit, turned into advice.
TimeAdvice time_advice(const ProblemOutcome& outcome, const ProblemSummary& summary);

}  // namespace crosscheck
