// Main's answer for the checker: the convention of judges' checkers is
// CHECKER INPUT OUTPUT ANSWER, ANSWER being the reference solution's.

#include <algorithm>

#include "matrix/execute.h"

namespace crosscheck {

// The search through the problem's programs matters because run_main_first turns main's position
// there into an index; a main program named but not listed gives false.
bool checker_needs_main(const Problem& problem) {
  return !problem.checker.empty() && !problem.main_program.empty() &&
         std::find(problem.programs.begin(), problem.programs.end(), problem.main_program) !=
             problem.programs.end();
}

// Returns either a path or a reason, never both. The skip tests come first, since a run that was
// skipped has no result to judge.
MainAnswer keep_main_answer(const Problem& problem, const ProgramRun& main_run,
                            const std::string& path) {
  const std::string who = "main program '" + problem.main_program + "'";
  if (main_run.skip == Skip::NotSelected) return {"", who + " does not run this test"};
  if (!main_run.ran()) return {"", who + " is unavailable"};
  if (!main_run.result.ok()) return {"", who + " ended with " + describe_end(main_run.result)};
  if (problem.mode == RunMode::Map && main_run.answer_missing) return {"", who + " wrote no map.out"};
  // An empty path means no folder could be made, and is caught before any write is tried.
  if (path.empty() || !write_whole_file(path, main_run.answer)) return {"", "cannot write " + path};
  return {path, ""};
}

// Main must be among the problem's programs and to.runs must already hold an entry for it, as the
// index found here is used unchecked.
MainAnswer run_main_first(const Problem& problem, const Resolved& resolved, TestOutcome& to,
                          const std::string& input_path, const TempRoot& root) {
  auto at = std::find(problem.programs.begin(), problem.programs.end(), problem.main_program);
  auto index = static_cast<std::size_t>(at - problem.programs.begin());
  // A reference, so main's run lands in the test's outcome as well as supplying the answer.
  ProgramRun& run = to.runs[index];
  if (run.skip != Skip::NotSelected) run = run_program(problem, resolved, index, input_path, root);
  std::string dir = root.make_dir("answer");
  return keep_main_answer(problem, run, dir.empty() ? "" : dir + "/main.ans");
}

}  // namespace crosscheck
