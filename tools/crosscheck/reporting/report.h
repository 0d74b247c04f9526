#pragma once

// The report of a finished matrix, the same whether the runs were made here
// (`crosscheck run`) or gathered from shards (`crosscheck merge`): the table
// or JSON on `out`, the errors on `err`, the HTML page when asked for, and
// the comparison with the approved outcomes, which decides the exit status.

#include <ostream>
#include <string>
#include <vector>

#include "reporting/render_html.h"
#include "matrix/outcome.h"

namespace crosscheck {

struct ReportOptions {
  bool json = false;
  bool colour = false;
  std::string html;  // also write the page to this file; empty: no page
  HtmlHeader header;
};

// Exit status: 0, 1 when a cell moved since its approval, 2 on errors.
int report_matrix(const std::vector<ProblemOutcome>& outcomes, const ReportOptions& options,
                  std::ostream& out, std::ostream& err);

}  // namespace crosscheck
