#pragma once

// The approved outcomes of a problem's matrix, problems/<name>/approved:
// plain text made to be read in review and diffed line by line.
//
//   # comment lines
//   programs tableau1 tableau2 tableau3 tableau4
//   A       A       B       A       input 0 1
//   A       -       A|TL    ABRT    [tableau3 tableau4] input 11 1
//
// One line per test: each program's outcome class, padded to a fixed column
// width so that one changed cell does not move the others, then the test's
// manifest line. An outcome class is the label the matrix shows (group
// letter or abnormal end), with the verdict or progress note after a ':'
// where the matrix shows one ("A:ok", "A:No/2"), and "|TL" after it when the
// run came near its time limit ("A|TL": A, or TL). Cells hold no blanks.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comparing/compare.h"
#include "matrix/outcome.h"
#include "matrix/strategy.h"

namespace crosscheck {

struct ApprovedTest {
  std::string text;                // the test's manifest line
  std::vector<std::string> cells;  // per program; empty: the test has no outcomes
  int line = 0;                    // line number in the approved file, 0: not from a file
};

struct ApprovedFile {
  std::vector<std::string> programs;  // each once (a repeat is a malformed file)
  std::vector<ApprovedTest> tests;
  int programs_line = 0;  // line number of the 'programs' line, 0: not from a file
};

// "|TL": the run came near its time limit, so a slower or faster machine may
// give TL instead.
inline constexpr std::string_view kNearLimit = "|TL";

// True for a run that was stopped at its time limit or ended on its own after
// more than half of it.
bool near_time_limit(const ProgramRun& run, double time_limit);

// A run's outcome class as the approved file writes it.
std::string outcome_class(const ProgramRun& run, const std::string& label,
                          const RunStrategy& strategy, double time_limit);

// The outcome classes of a whole matrix; tests whose input could not be made
// have no cells.
ApprovedFile approved_form(const ProblemOutcome& outcome, const ProblemSummary& summary);

std::string format_approved(const ApprovedFile& file, const std::string& problem);

// Parses approved-file text; `where` names the file in messages. On a
// malformed line, its diagnostic {where, LINE, message}.
Result<ApprovedFile> parse_approved(std::string_view text, const std::string& where);

// problems/<name>/approved of a problem.
std::string approved_path(const Problem& problem);

}  // namespace crosscheck
