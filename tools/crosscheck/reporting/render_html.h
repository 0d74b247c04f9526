#pragma once

// The cross-check as one self-contained HTML page, to read in a browser:
// per problem the matrix (a colour per answer group, abnormal ends and
// checker verdicts marked, time against the time limit), the per-program
// summary, the separating tests with each distinct answer side by side, and
// the cells that moved since their approval. Inline CSS only: no scripts, no
// external files. Every text that comes from a program or a manifest is
// escaped; bytes outside printable ASCII are shown as \xHH.

#include <string>
#include <string_view>
#include <vector>

#include "comparing/compare.h"
#include "matrix/outcome.h"

namespace crosscheck {

struct HtmlHeader {
  std::string when;          // date and time of the run
  std::string bin_dir;       // the programs folder
  std::string problems_dir;  // the problems folder
  std::string options;       // the command line's options and problems
};

// A header for a run started now (local date and time).
HtmlHeader html_header(const std::string& bin_dir, const std::string& problems_dir,
                       const std::string& options);

std::string render_html(const HtmlHeader& header, const std::vector<ProblemOutcome>& outcomes,
                        const std::vector<ProblemSummary>& summaries);

// Text as HTML: & < > " ' escaped; printable ASCII kept, line feeds kept
// when keep_lines (else shown as \n), every other byte shown as \xHH (\t and
// \r by name), so the page is valid UTF-8 whatever a program wrote. At most
// `limit` bytes are shown, "..." marks the cut.
std::string html_text(std::string_view bytes, std::size_t limit, bool keep_lines);

}  // namespace crosscheck
