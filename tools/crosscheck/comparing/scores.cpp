/*
 * Turns the verdict table into points for each program. Each group is first scored on its own
 * tests, then groups whose required groups were not passed lose their points, and only then is the
 * total added up. The verdicts are indexed by test and then by program, in the order of the
 * outcome's tests and the problem's programs.
 */
#include "comparing/scores.h"

#include <algorithm>

#include "problem/test_group.h"

namespace crosscheck {
namespace {

// One run's test score from 0 to 1.
double test_score(std::optional<Verdict> verdict, const ProgramRun& run) {
  // An absent verdict compares unequal to Accepted, so a run that was not judged scores 0.
  if (verdict != Verdict::Accepted) return 0;
  if (run.check && run.check->score_share) return std::clamp(*run.check->score_share, 0.0, 1.0);
  return 1;
}

GroupScore score_group(const ProblemOutcome& outcome,
                       const std::vector<std::vector<std::optional<Verdict>>>& verdicts,
                       std::size_t g, std::size_t p) {
  const TestGroup& group = outcome.problem->groups[g];
  GroupScore gs;
  gs.group = group.name;
  gs.worth = group.score.value_or(0);
  double sum = 0, least = 1;
  for (std::size_t t = 0; t < outcome.tests.size() && t < verdicts.size(); ++t) {
    const TestOutcome& to = outcome.tests[t];
    if (to.test->group != static_cast<int>(g) || to.test->invalid || to.test->sample) continue;
    const ProgramRun& run = to.runs[p];
    if (run.skip == Skip::NotSelected) continue;  // the test is not meant for it
    if (run.skip == Skip::NotRun) continue;  // outside `run --programs/--tests`: scored by what ran
    double s = test_score(verdicts[t][p], run);
    // Runs without a verdict count here too, so a single one keeps the group from being passed.
    ++gs.tests;
    gs.accepted += verdicts[t][p] == Verdict::Accepted;
    sum += s;
    least = std::min(least, s);
  }
  gs.passed = gs.tests > 0 && gs.accepted == gs.tests;
  // Without this return, Sum would divide by zero and Min would pay the full worth from the
  // initial least of 1.
  if (gs.tests == 0) return gs;  // nothing showed that it earns anything
  // With worth 40 and two accepted tests of shares 1 and 0.5, Sum pays 30, Min pays 20 and
  // PassFail pays 40, because passed looks at verdicts and not at shares.
  switch (group.aggregation) {
    case Aggregation::PassFail: gs.points = gs.passed ? gs.worth : 0; break;
    case Aggregation::Sum: gs.points = gs.worth * sum / gs.tests; break;
    case Aggregation::Min: gs.points = gs.worth * least; break;
  }
  return gs;
}

}  // namespace

std::optional<Scores> score_programs(const ProblemOutcome& outcome,
                                     const std::vector<std::vector<std::optional<Verdict>>>& verdicts) {
  const Problem& problem = *outcome.problem;
  if (!has_scores(problem.groups)) return std::nullopt;
  Scores scores;
  for (const auto& g : problem.groups) scores.worth += g.score.value_or(0);
  for (std::size_t p = 0; p < problem.programs.size(); ++p) {
    ProgramScore ps;
    ps.program = problem.programs[p];
    for (std::size_t g = 0; g < problem.groups.size(); ++g)
      ps.groups.push_back(score_group(outcome, verdicts, g, p));
    // Then the groups whose required groups were not all passed lose their points.
    for (std::size_t g = 0; g < problem.groups.size(); ++g) {
      GroupScore& gs = ps.groups[g];
      for (const auto& name : problem.groups[g].required) {
        int r = group_index(problem.groups, name);
        // The loop above has set passed for all groups, so a required group may also stand later
        // in the order.
        if (r >= 0 && !ps.groups[static_cast<std::size_t>(r)].passed) {
          gs.blocked_by = name;
          gs.points = 0;
          break;
        }
      }
      ps.total += gs.points;
    }
    scores.programs.push_back(std::move(ps));
  }
  return scores;
}

std::string group_scores_text(const ProgramScore& score) {
  std::string text;
  for (const auto& g : score.groups) {
    text += (text.empty() ? "" : ", ") + g.group + " " + score_text(g.points) + "/" + score_text(g.worth);
    if (!g.blocked_by.empty()) text += " (needs " + g.blocked_by + ")";
    else text += " (" + std::to_string(g.accepted) + "/" + std::to_string(g.tests) + " accepted)";
  }
  return text;
}

}  // namespace crosscheck
