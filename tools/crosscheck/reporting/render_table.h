#pragma once

// The terminal view of a cross-check: per problem a matrix with one row per
// test (its manifest line, then per program the answer's group letter, time
// and peak memory), a summary per program and the list of separating tests.

#include <ostream>
#include <vector>

#include "comparing/cell_text.h"
#include "comparing/compare.h"
#include "matrix/outcome.h"

namespace crosscheck {

struct TableStyle {
  bool colour = false;
  std::size_t test_width = 34;  // characters of the manifest line shown per row
};

void render_table(std::ostream& out, const ProblemOutcome& outcome,
                  const ProblemSummary& summary, const TableStyle& style);

// The matrix's header and rows alone; row numbers start after `numbered_from`.
void render_rows(std::ostream& out, const ProblemOutcome& outcome, const ProblemSummary& summary,
                 const TableStyle& style, std::size_t numbered_from);

// One line on how a run ended and what it answered.
std::string describe_answer(const ProgramRun& run, const RunStrategy& strategy);

}  // namespace crosscheck
