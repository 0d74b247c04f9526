/*
 * Computes the figures of a sharded run from the manifests and limits alone. For a run, the tests
 * of the problems are dealt out to the shards in turn and the largest shard is taken; for a
 * search, a run_stress of no runs makes the checks and the shares follow from the run count. Both
 * ways print their errors and return 2, or print the plan and return 0. The shard count must be at
 * least 1, as both divide by it.
 */
#include "commands/shard_plan.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "matrix/shard.h"
#include "problem/text.h"

namespace crosscheck {
namespace {

struct PlanFigures {
  int shards = 0;
  long long tests = 0;
  long long largest_tests = 0;
  long long largest_runs = 0;
  double time_limit = 0;
  double memory_limit = 0;
  double largest_seconds = 0;
};

// Limits and seconds are rounded up, 1.5 becoming 2, so a whole number never understates what a
// shard may need.
void print_plan(std::ostream& out, const PlanFigures& f) {
  out << "shards " << f.shards << "\n"
      << "tests " << f.tests << "\n"
      << "largest_shard_tests " << f.largest_tests << "\n"
      << "largest_shard_runs " << f.largest_runs << "\n"
      << "time_limit " << std::ceil(f.time_limit) << "\n"
      << "memory_limit " << std::ceil(f.memory_limit) << "\n"
      << "largest_shard_seconds " << std::ceil(f.largest_seconds) << "\n";
}

// The errors every shard of the problem would report: it cannot be read,
// or its manifest has errors.
bool report_problem_errors(const Problem& problem, std::ostream& err) {
  for (const auto& e : problem.errors) err << "crosscheck: " << escape_message(e) << "\n";
  return !problem.errors.empty() || !problem.usable;
}

}  // namespace

int plan_run_shards(const CommandContext& context, const std::vector<Problem>& problems, int count) {
  bool failed = false;
  // The call stands before the || so that it is made for each problem, and the errors of all of
  // them are shown at once.
  for (const auto& problem : problems) failed = report_problem_errors(problem, context.err) || failed;
  if (failed) return 2;
  Settings settings = context.settings;
  settings.prefer_prebuilt = true;  // as a shard resolves: nothing is compiled
  PlanFigures f;
  f.shards = count;
  std::vector<long long> tests(static_cast<std::size_t>(count)), runs(tests.size());
  std::vector<double> seconds(tests.size());
  for (const auto& problem : problems) {
    Resolved resolved = resolve(problem, settings);
    f.time_limit = std::max(f.time_limit, resolved.time_limit);
    f.memory_limit = std::max(f.memory_limit, resolved.memory_limit);
    for (const auto& test : problem.tests) {
      // f.tests numbers the tests across problems without starting again: with 3 shards and a
      // first problem of 4 tests, the second problem's first test has number 4 and goes to shard
      // 1.
      auto k = static_cast<std::size_t>(f.tests++ % count);
      long long programs = std::count_if(problem.programs.begin(), problem.programs.end(),
                                         [&](const std::string& p) { return problem.runs(test, p); });
      ++tests[k];
      runs[k] += programs;
      seconds[k] += static_cast<double>(programs) * resolved.time_limit;
    }
  }
  // The three maxima are taken separately and may come from different shards.
  f.largest_tests = *std::max_element(tests.begin(), tests.end());
  f.largest_runs = *std::max_element(runs.begin(), runs.end());
  f.largest_seconds = *std::max_element(seconds.begin(), seconds.end());
  print_plan(context.out, f);
  return 0;
}

int plan_stress_shards(const CommandContext& context, const Problem& problem, StressOptions options, int count) {
  if (report_problem_errors(problem, context.err)) return 2;
  // The search's own checks (its programs, its random tests, --between,
  // --sizes) are those of a search of no runs, which prints nothing here.
  int runs = std::max(options.runs, 0);
  options.runs = 0;
  options.shard = Shard{};
  options.json = true;
  options.add = false;
  std::ostringstream quiet;
  Settings settings = context.settings;
  settings.prefer_prebuilt = true;
  settings.progress = nullptr;
  // With no runs the trial loop is not entered, so the result is 0 or 2; the errors themselves go
  // to the real context.err.
  if (run_stress({settings, context.root, quiet, context.err}, problem, options) == 2) return 2;
  Resolved resolved = resolve(problem, settings);
  PlanFigures f;
  f.shards = count;
  f.tests = runs;
  // Rounded up: 10 runs over 4 shards give 13 / 4 = 3.
  f.largest_tests = (runs + count - 1) / count;
  // Without --between this counts all the problem's programs, an upper bound, since
  // default_programs may choose fewer.
  auto programs = static_cast<long long>(options.between.empty() ? problem.programs.size() : 2);
  f.largest_runs = f.largest_tests * programs;
  f.time_limit = resolved.time_limit;
  f.memory_limit = resolved.memory_limit;
  f.largest_seconds = static_cast<double>(f.largest_runs) * resolved.time_limit;
  print_plan(context.out, f);
  return 0;
}

}  // namespace crosscheck
