#pragma once

// Checks the expected verdicts of a problem's programs against its matrix,
// and gathers the CPU times the time-limit advice needs.

#include <string>
#include <vector>

#include "comparing/compare.h"
#include "comparing/time_advice.h"
#include "problem/expectation.h"
#include "running/execute.h"

namespace crosscheck {

// How one run did on a valid test.
enum class RunVerdict { Passed, Wrong, OverTime, Crash, Unjudged };

// Passed: ended normally and agrees with main up to white space (or the
// checker accepts). Unjudged: did not run, could not start, or there is no
// sound answer to compare with (main failed on the test).
RunVerdict judge_run(const TestOutcome& test, const Grouping& grouping, std::size_t program,
                     int main_index, bool has_checker);

// Every expectation of the problem (main's implied one first).
std::vector<ExpectationResult> check_expectations(const ProblemOutcome& outcome,
                                                  const ProblemSummary& summary);

// The slowest valid runs of main and the accepted programs, and of the
// programs expected over the limit, turned into advice.
TimeAdvice time_advice(const ProblemOutcome& outcome, const ProblemSummary& summary);

}  // namespace crosscheck
