/*
 * Turns the outcomes of a run into approved files, one problem at a time. A problem with errors
 * keeps its old file; otherwise its summary is compared with the previous approval and then
 * written in its place. One failure does not stop the problems after it, but it makes the final
 * status 2.
 */
#include "approve.h"

#include <fmt/format.h>

#include <cstdio>

#include "approval.h"
#include "approved_file.h"
#include "compare.h"
#include "temp_dir.h"

namespace crosscheck {
namespace {

// The count stays in front: 1 gives "1 cell", 0 gives "0 cells".
std::string plural(std::size_t n, const std::string& word) {
  return fmt::format("{} {}{}", n, word, n == 1 ? "" : "s");
}

// How the new file differs from the one it replaces.
std::string since_last(const std::optional<ApprovalDiff>& previous) {
  if (!previous) return "new";
  if (!previous->error.empty()) return "replaces a malformed file";
  if (!previous->moved()) return "unchanged";
  return fmt::format("since the last approval: {} changed, {} added, {} removed",
                     plural(previous->changed.size(), "cell"),
                     plural(previous->added.size(), "test"), previous->removed.size());
}

// Written beside the target and renamed over it, so that an interrupted
// write never leaves half a file.
bool replace_file(const std::string& path, const std::string& text) {
  std::string fresh = path + ".new";
  if (write_whole_file(fresh, text) && std::rename(fresh.c_str(), path.c_str()) == 0) return true;
  // Reached when either the write or the rename failed, so no partial ".new" file is left behind.
  std::remove(fresh.c_str());
  return false;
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
      // Must come before replace_file, which overwrites the approval this compares against.
      std::optional<ApprovalDiff> previous = check_approval(o, s);
      if (replace_file(path, format_approved(approved_form(o, s), p.name))) {
        out << fmt::format("{}: approved {}, {} in {} ({})\n", p.name,
                           plural(o.tests.size(), "test"), plural(p.programs.size(), "program"),
                           path, since_last(previous));
        continue;
      }
      // A failed write joins the empty list and is reported below as "1 error".
      errors.push_back("cannot write " + path);
    }
    for (const auto& e : errors) err << "crosscheck: " << e << "\n";
    err << "crosscheck: " << p.name << ": not approved (" << plural(errors.size(), "error") << ")\n";
    status = 2;
  }
  return status;
}

}  // namespace crosscheck
