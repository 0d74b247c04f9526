/*
 * Turns finished matrix outcomes into approved files, one problem at a time. An outcome without
 * errors is summarized, compared with the approval on disk and written; errors from the matrix or
 * the write end in one shared report. A failing problem does not stop the ones after it.
 */
#include "commands/approve.h"

#include <fmt/format.h>

#include "comparing/approval.h"
#include "comparing/approved_file.h"
#include "comparing/compare.h"
#include "problem/text.h"
#include "running/temp_dir.h"

namespace crosscheck {
namespace {

std::string plural(std::size_t n, const std::string& word) {
  return fmt::format("{} {}{}", n, word, n == 1 ? "" : "s");
}

// How the new file differs from the one it replaces.
std::string since_last(const std::optional<ApprovalDiff>& previous) {
  // The order matters: counts are given only when the old file was neither malformed nor stale.
  // One changed cell and two new tests read "1 cell changed, 2 tests added, 0 removed".
  if (!previous) return "new";
  if (!previous->error.empty()) return "replaces a malformed file";
  if (!previous->stale.empty()) return "replaces a stale file";
  if (!previous->moved()) return "unchanged";
  return fmt::format("since the last approval: {} changed, {} added, {} removed",
                     plural(previous->changed.size(), "cell"),
                     plural(previous->added.size(), "test"), previous->removed.size());
}

}  // namespace

int approve(const std::vector<ProblemOutcome>& outcomes, std::ostream& out, std::ostream& err) {
  int status = 0;
  for (const auto& o : outcomes) {
    const Problem& p = *o.problem;
    auto errors = o.errors();
    std::string path = approved_path(p);
    if (errors.empty()) {
      ProblemSummary s = summarize(o);
      // Compared before the write, while the old file is still there to compare with.
      std::optional<ApprovalDiff> previous = check_approval(o, s);
      Status written = replace_whole_file(path, format_approved(approved_form(o, s), p.name), 0644);
      if (written) {
        out << fmt::format("{}: approved {}, {} in {} ({})\n", p.name,
                           plural(o.tests.size(), "test"), plural(p.programs.size(), "program"),
                           path, since_last(previous));
        continue;
      }
      // A failed write joins the empty list, so the report below counts "1 error".
      errors.push_back(written.diagnostic().message);
    }
    for (const auto& e : errors) err << "crosscheck: " << escape_message(e) << "\n";
    err << "crosscheck: " << p.name << ": not approved (" << plural(errors.size(), "error") << ")\n";
    status = 2;
  }
  return status;
}

}  // namespace crosscheck
