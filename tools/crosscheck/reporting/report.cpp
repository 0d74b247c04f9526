/*
 * Goes through the outcomes once, summarising each problem and checking its approval, then prints
 * its table at once or collects its JSON. Errors and two flags build up across the loop; the
 * JSON's closing fields and the exit status are drawn from them afterwards.
 */
#include "reporting/report.h"

#include "comparing/approval.h"
#include "comparing/compare.h"
#include "problem/text.h"
#include "reporting/render_json.h"
#include "reporting/render_table.h"
#include "running/temp_dir.h"

namespace crosscheck {

int report_matrix(const std::vector<ProblemOutcome>& outcomes, const ReportOptions& options,
                  std::ostream& out, std::ostream& err) {
  nlohmann::json all = nlohmann::json::array();
  std::vector<std::string> errors;
  std::vector<ProblemSummary> summaries;
  bool moved = false;
  bool unmet = false;  // an expected verdict not earned
  TableStyle style;
  style.colour = options.colour;
  for (const auto& o : outcomes) {
    ProblemSummary s = summarize(o);
    s.approval = check_approval(o, s);
    // A problem with no approval result adds no error here and cannot count as moved.
    if (s.approval && !s.approval->error.empty()) errors.push_back(s.approval->error);
    moved = moved || (s.approval && s.approval->moved());
    unmet = unmet || !s.expectations_met();
    if (options.json) all.push_back(problem_json(o, s));
    else render_table(out, o, s, style);
    for (auto& e : o.errors()) errors.push_back(e);
    // Moved from last, since the rendering above still reads it; summaries stay in the order of
    // outcomes.
    if (!options.html.empty()) summaries.push_back(std::move(s));
  }
  if (options.json) {
    nlohmann::json doc = {
        {"problems", all}, {"errors", errors}, {"ok", errors.empty()}, {"moved", moved},
        {"expectations_met", !unmet}};
    out << dump_json(doc);
  }
  out.flush();
  for (const auto& e : errors) err << "crosscheck: " << escape_message(e) << "\n";
  if (!options.html.empty()) {
    Status written =
        replace_whole_file(options.html, render_html(options.header, outcomes, summaries), 0644);
    if (!written) {
      err << "crosscheck: " << written.diagnostic().message << "\n";
      return 2;
    }
  }
  // Errors outrank the flags: an error plus a moved cell gives 2, an unmet expectation alone 1.
  return !errors.empty() ? 2 : moved || unmet ? 1 : 0;
}

}  // namespace crosscheck
