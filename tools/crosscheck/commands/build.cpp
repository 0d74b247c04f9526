/*
 * Resolves each problem's programs, which builds them, and records the script checks that passed.
 * Errors are printed as they come and the remaining problems are still built, so one run shows
 * them all.
 */
#include "commands/build.h"

#include "building/script_checks.h"
#include "problem/text.h"

namespace crosscheck {

int build_problems(const CommandContext& context, const std::vector<Problem>& problems) {
  const Settings& settings = context.settings;
  std::ostream& out = context.out;
  std::ostream& err = context.err;
  int status = 0;
  for (const auto& problem : problems) {
    for (const auto& e : problem.errors) err << "crosscheck: " << escape_message(e) << "\n";
    if (!problem.usable) {
      status = 2;
      continue;
    }
    Resolved resolved = resolve(problem, settings);
    // The Python scripts that passed their check here, for shards to trust.
    for (const auto& [word, command] : resolved.commands)
      if (!command.script.empty() && !command.path.empty())
        record_script_check(settings.cache_dir, command.path, command.script);
    for (const auto& e : resolved.errors) err << "crosscheck: " << escape_message(e) << "\n";
    // A usable problem with manifest errors has its programs built all the same, yet the command
    // still returns 2.
    if (!problem.errors.empty() || !resolved.errors.empty()) status = 2;
  }
  // Said only when no problem failed, since it speaks for them all.
  if (status == 0)
    out << "built: every program of " << problems.size() << " problem" << (problems.size() == 1 ? "" : "s")
        << " is ready to run (builds in " << escape_controls(settings.cache_dir) << ")\n";
  return status;
}

}  // namespace crosscheck
