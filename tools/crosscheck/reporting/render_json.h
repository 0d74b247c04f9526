#pragma once

// The cross-check as JSON, for scripts: per problem its tests with every run
// (group label, end, time, memory, answer, progress lines, checker verdict),
// the per-program summary, the separating tests, the errors and, where the
// problem has approved outcomes, what moved since (per run: its approved
// outcome and whether it changed).

#include <nlohmann/json.hpp>

#include "comparing/compare.h"
#include "matrix/outcome.h"

namespace crosscheck {

nlohmann::json problem_json(const ProblemOutcome& outcome, const ProblemSummary& summary);
nlohmann::json run_json(const ProgramRun& run, const std::string& label);

// Dumps with invalid UTF-8 (answers may hold any bytes) replaced, not thrown on.
std::string dump_json(const nlohmann::json& j);

}  // namespace crosscheck
