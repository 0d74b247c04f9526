#pragma once

// Compares a matrix with its approved outcomes (approved_file.h): which cells
// moved, which tests were added or removed since the approval.
//
// Tests are matched by their manifest line (the n-th of equal lines with the
// n-th), programs by name. Timing must not make the comparison flaky, so an
// approved "X|TL" also matches TL now, and an approved "TL" also matches any
// run that is near its limit now ("X|TL"). Runs matched that way count as TL
// on both sides, and the group letters of the rest are named again in order
// of appearance, as the matrix names them; everything else compares exactly.
// Where the problem has a checker, its verdicts decide: "A:ok" and "B:ok" are
// the same outcome.

#include <optional>
#include <string>
#include <vector>

#include "comparing/approval_diff.h"
#include "comparing/approved_file.h"
#include "comparing/compare.h"
#include "matrix/outcome.h"

namespace crosscheck {

// True when the two cells count as TL on both sides under the near-limit rule.
bool timing_match(const std::string& approved, const std::string& now);

// Renames the group letters of a row in order of first appearance ("B A~ B"
// becomes "A B A"); other cells stay as they are.
std::vector<std::string> reletter(const std::vector<std::string>& row);

// With a checker (by_verdict) a cell moves only when its verdict or its end
// moves: the group letters are information then.
ApprovalDiff compare_approved(const ApprovedFile& approved, const ApprovedFile& now,
                              bool by_verdict = false);

// Reads the problem's approved file and compares the matrix with it; nullopt
// when the problem has no approved file or could not run at all.
std::optional<ApprovalDiff> check_approval(const ProblemOutcome& outcome,
                                           const ProblemSummary& summary);

}  // namespace crosscheck
