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

// One distinct answer of a separating test: the runs whose ends and answers
// read the same (exact answer classes, and runs stopped at a limit alike,
// which never share a class), their labels and names joined.
struct AnswerBox {
  std::string labels;   // "TL", or "A/B" where classes read alike
  std::string members;  // program names joined by the separator
  const ProgramRun* first = nullptr;
};
std::vector<AnswerBox> distinct_answers(const std::vector<ProgramRun>& runs, const Grouping& g,
                                        const RunStrategy& strategy, const std::string& separator);

}  // namespace crosscheck
