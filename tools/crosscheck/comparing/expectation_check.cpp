#include "comparing/expectation_check.h"

#include <algorithm>
#include <unordered_map>

#include "matrix/slowest_run.h"
#include "problem/package_glob.h"
#include "problem/test_group.h"

namespace crosscheck {
namespace {

// Program name -> column, made once per problem (manifests may name thousands).
class Columns {
 public:
  explicit Columns(const std::vector<std::string>& names) {
    for (std::size_t i = 0; i < names.size(); ++i) index_.emplace(names[i], static_cast<int>(i));
  }
  int of(const std::string& name) const {
    auto it = index_.find(name);
    return it == index_.end() ? -1 : it->second;
  }

 private:
  std::unordered_map<std::string, int> index_;
};

// The expectations in force: main's implied `accepted`, then the manifest's.
std::vector<Expectation> expectations_of(const Problem& problem) {
  std::vector<Expectation> all;
  bool main_listed = false;
  for (const auto& e : problem.expectations) main_listed |= e.program == problem.main_program && about_all_tests(e);
  if (!problem.main_program.empty() && !main_listed)
    all.push_back(implied_accepted(problem.main_program));
  all.insert(all.end(), problem.expectations.begin(), problem.expectations.end());
  return all;
}

// The first failing test of each `expect` word's kind, and how many valid
// tests were judged.
struct Record {
  int judged = 0;
  int passed = 0;  // the first test it was accepted on
  bool compile_error = false;
  std::vector<std::pair<unsigned, std::string>> failures;  // expect bit, "wrong answer on #7"

  bool had(unsigned bit) const {
    for (const auto& f : failures)
      if (f.first & bit) return true;
    return false;
  }
};

std::string failure_text(Verdict v, const ProgramRun& run, int test) {
  std::string on = " on #" + std::to_string(test);
  switch (v) {
    case Verdict::WrongAnswer: return "wrong answer" + on;
    case Verdict::TimeLimit:
    case Verdict::WallLimit: return "over the time limit" + on;
    case Verdict::MemoryLimit: return "over the memory limit" + on;
    default: return "ended with " + describe_end(run.result) + on;
  }
}

// A package's rules speak the format's four verdicts (ML and OL are RTE
// there), `expect` lines the finer words.
void note(Record& r, Verdict v, const ProgramRun& run, int test, bool package) {
  if (v == Verdict::CompileError) {
    r.compile_error = true;
    return;
  }
  ++r.judged;
  if (v == Verdict::Accepted && !r.passed) r.passed = test;
  unsigned bit = package ? package_verdict(v) : verdict_name(v).expect_bit;
  if (v == Verdict::Accepted || bit == 0 || r.had(bit)) return;
  r.failures.emplace_back(bit, failure_text(v, run, test));
}

// A failure as what the program did, to follow "it only": "went over the
// memory limit on #3", "gave a wrong answer on #7", "was accepted on #2".
std::string as_deed(const std::string& failure) {
  if (failure.starts_with("over the ")) return "went " + failure;
  if (failure.starts_with("wrong answer")) return "gave a " + failure;
  if (failure.starts_with("accepted")) return "was " + failure;
  return failure;
}

std::string deeds_text(const std::vector<std::string>& failures) {
  std::string text;
  for (const auto& f : failures) text += (text.empty() ? "" : ", ") + as_deed(f);
  return text;
}

std::string evidence(const Expectation& e, const Record& r) {
  std::string head = "expected " + verdicts_text(e.verdicts);
  if (r.compile_error) return head + ", but it does not compile";
  std::string failures;
  std::vector<std::string> each;
  for (const auto& f : r.failures) {
    failures += (failures.empty() ? "" : ", ") + f.second;
    each.push_back(f.second);
  }
  if (failures.empty())
    return head + ", but it passed all " + std::to_string(r.judged) + " valid test" +
           (r.judged == 1 ? "" : "s");
  if (e.verdicts & kAccepted) return head + ", " + failures;
  return head + ", but it only " + deeds_text(each);
}

bool met(const Expectation& e, const Record& r) {
  if (r.compile_error) return false;
  if ((e.verdicts & kAccepted) && r.failures.empty()) return true;
  return r.had(e.verdicts & kFails);
}

// The verdict bits a program earned over the judged tests.
unsigned earned(const Record& r) {
  unsigned bits = r.passed ? static_cast<unsigned>(kAccepted) : 0u;
  for (const auto& f : r.failures) bits |= f.first;
  return bits;
}

std::vector<std::string> earned_list(const Record& r, unsigned bits) {
  std::vector<std::string> list;
  for (const auto& f : r.failures)
    if (f.first & bits) list.push_back(f.second);
  if ((bits & kAccepted) && r.passed) list.push_back("accepted on #" + std::to_string(r.passed));
  return list;
}

std::string earned_text(const Record& r, unsigned bits) {
  std::string text;
  for (const auto& item : earned_list(r, bits)) text += (text.empty() ? "" : ", ") + item;
  return text;
}

// The first rule of a package's expectation that the record breaks, as
// evidence; "" when all hold.
std::string broken_rule(const Expectation& e, const Record& r) {
  if (r.compile_error) return "it does not compile";
  unsigned bits = earned(r);
  for (const VerdictRule& rule : e.rules) {
    std::string from = rule.source.empty() ? "" : " (" + rule.source + ")";
    if (rule.permitted && (bits & ~rule.permitted))
      return "permitted " + verdicts_text(rule.permitted) + from + ", but " +
             earned_text(r, bits & ~rule.permitted);
    if (rule.required && !(bits & rule.required)) {
      std::vector<std::string> had = earned_list(r, bits);
      return "required " + verdicts_text(rule.required) + from + ", but " +
             (had.empty() ? "no valid test was judged" : "it only " + deeds_text(had));
    }
  }
  return "";
}

// A score expectation against the program's score, with the groups'
// scores as evidence.
// A group's score (submissions.yaml's `score` under a group) is the group's points.
ExpectationResult check_score(const Expectation& e, const ProgramScore* score) {
  if (!score) return {e, false, "expected " + demand_text(e) + ", but the problem has no scores"};
  double got = score->total;
  if (!e.group.empty()) {
    auto g = std::find_if(score->groups.begin(), score->groups.end(), [&](const GroupScore& s) { return s.group == e.group; });
    if (g == score->groups.end()) return {e, false, "expected " + demand_text(e) + ", but the group has no score"};
    got = g->points;
  }
  bool ok = got >= e.low - 1e-9 && got <= e.high + 1e-9;
  if (ok) return {e, true, ""};
  return {e, false, "expected " + demand_text(e) + ", but it scored " + score_text(got) + ": " +
                        group_scores_text(*score)};
}

// submissions.yaml's `message`: some judged test's judgemessage.txt holds it.
template <typename Counts>
ExpectationResult check_message(const Expectation& e, const ProblemOutcome& outcome, const ProblemSummary& summary,
                                std::size_t column, Counts counts) {
  int judged = 0;
  for (std::size_t t = 0; t < outcome.tests.size() && t < summary.verdicts.size(); ++t) {
    if (!counts(t) || !summary.verdicts[t][column]) continue;
    const ProgramRun& run = outcome.tests[t].runs[column];
    if (!run.check) continue;
    ++judged;
    if (run.check->judge_message.find(e.message) != std::string::npos) return {e, true, ""};
  }
  std::string where = e.tests_key.empty() ? "" : "in " + e.tests_key + ": ";
  return {e, false, where + "expected '" + e.message + "' in a judgemessage.txt, but none of its " +
                        std::to_string(judged) + " judged test" + (judged == 1 ? "" : "s") + " has it"};
}

}  // namespace

std::vector<ExpectationResult> check_expectations(const ProblemOutcome& outcome,
                                                  const ProblemSummary& summary) {
  const Problem& problem = *outcome.problem;
  Columns columns(problem.programs);
  std::vector<ExpectationResult> results;
  for (const Expectation& e : expectations_of(problem)) {
    int p = columns.of(e.program);
    if (p < 0) continue;  // the manifest reports the unknown name
    auto column = static_cast<std::size_t>(p);
    int group = e.group.empty() ? -1 : group_index(problem.groups, e.group);
    auto counts = [&](std::size_t t) {
      const TestCase& test = *outcome.tests[t].test;
      if (group >= 0 && test.group != group) return false;
      return e.test_globs.empty() || glob_matches_path(e.test_globs, package_test_name(test.path));
    };
    // A run not made (`run --programs/--tests`) could break or meet it: the
    // expectation is not checked at all.
    bool all_made = true;
    for (std::size_t t = 0; t < outcome.tests.size(); ++t)
      if (outcome.tests[t].runs[column].skip == Skip::NotRun && (e.scored || counts(t))) all_made = false;
    if (!all_made) continue;
    if (e.scored) {
      results.push_back(check_score(e, summary.scores ? &summary.scores->programs[column] : nullptr));
      continue;
    }
    if (!e.message.empty()) {
      results.push_back(check_message(e, outcome, summary, column, counts));
      continue;
    }
    Record r;
    for (std::size_t t = 0; t < outcome.tests.size() && t < summary.verdicts.size(); ++t) {
      const auto& v = summary.verdicts[t][column];
      if (!counts(t)) continue;
      if (v && *v != Verdict::JudgeError)
        note(r, *v, outcome.tests[t].runs[column], static_cast<int>(t) + 1, !e.rules.empty());
    }
    if (!e.rules.empty()) {
      std::string broken = broken_rule(e, r);
      if (!e.tests_key.empty() && !broken.empty()) broken = "in " + e.tests_key + ": " + broken;
      else if (group >= 0 && !broken.empty()) broken = "in " + e.group + ": " + broken;
      results.push_back({e, broken.empty(), broken});
      continue;
    }
    bool ok = met(e, r);
    std::string where = group >= 0 ? "in " + e.group + ": " : "";
    results.push_back({e, ok, ok ? "" : where + evidence(e, r)});
  }
  return results;
}

namespace {

// A program's slowest run over the valid tests; nullopt when it ran none.
// Only judged runs count: not tests marked invalid, nor compile errors.
// With a group (>= 0), only the group's tests count.
std::optional<SlowestRun> slowest_valid_run(const ProblemOutcome& outcome,
                                            const ProblemSummary& summary, std::size_t p,
                                            int group = -1) {
  auto judged = [&](std::size_t t) {
    if (t >= summary.verdicts.size()) return false;
    const auto& v = summary.verdicts[t][p];
    if (!v || *v == Verdict::CompileError || *v == Verdict::JudgeError) return false;
    return group < 0 || outcome.tests[t].test->group == group;
  };
  auto slowest = slowest_run(outcome, p, judged);
  if (!slowest) return std::nullopt;
  const RunResult& r = slowest->run->result;
  return slowest_run_of(slowest->run->program, r.seconds, static_cast<int>(slowest->test) + 1,
                        r.end == End::TimeLimit, r.end == End::WallLimit, r.machine_busy,
                        outcome.resolved.time_limit);
}

// Whether a program ended killed at the memory limit, crashed or overflowed
// its output on a judged test (of the group, when >= 0): its times and
// memory are no accepted program's, whatever its expectation says.
bool ended_abnormally(const ProblemOutcome& outcome, const ProblemSummary& summary, std::size_t p,
                      int group = -1) {
  for (std::size_t t = 0; t < summary.verdicts.size() && t < outcome.tests.size(); ++t) {
    if (group >= 0 && outcome.tests[t].test->group != group) continue;
    const auto& v = summary.verdicts[t][p];
    if (v && (*v == Verdict::MemoryLimit || *v == Verdict::RuntimeError || *v == Verdict::OutputLimit))
      return true;
  }
  return false;
}

}  // namespace

namespace {

// Per group, the slowest run among the programs expected accepted on all
// tests or on that group (`expect P in G accepted`).
std::vector<GroupTime> group_times(const ProblemOutcome& outcome, const ProblemSummary& summary) {
  const Problem& problem = *outcome.problem;
  Columns columns(problem.programs);
  auto expectations = expectations_of(problem);
  std::vector<GroupTime> out;
  for (std::size_t g = 0; g < problem.groups.size(); ++g) {
    GroupTime gt{problem.groups[g].name, std::nullopt};
    for (const Expectation& e : expectations) {
      int p = columns.of(e.program);
      unsigned kind = e.rules.empty() ? e.verdicts : package_kind(e.rules.front());
      bool counts = !e.scored && e.message.empty() && e.test_globs.empty() && kind == kAccepted &&
                    (e.group.empty() || e.group == problem.groups[g].name);
      if (p < 0 || !counts || ended_abnormally(outcome, summary, static_cast<std::size_t>(p), static_cast<int>(g)))
        continue;
      auto slowest = slowest_valid_run(outcome, summary, static_cast<std::size_t>(p), static_cast<int>(g));
      if (slowest && (!gt.slowest || slowest->seconds > gt.slowest->seconds)) gt.slowest = slowest;
    }
    out.push_back(std::move(gt));
  }
  return out;
}

}  // namespace

TimeAdvice time_advice(const ProblemOutcome& outcome, const ProblemSummary& summary) {
  const Problem& problem = *outcome.problem;
  std::vector<SlowestRun> accepted, tl;
  Columns columns(problem.programs);
  for (const Expectation& e : expectations_of(problem)) {
    int p = columns.of(e.program);
    if (p < 0 || e.scored || !e.test_globs.empty() || !e.message.empty()) continue;
    // A group expectation counts the group's tests only (`expect P in G tl`:
    // the limit must still stop P there).
    int group = e.group.empty() ? -1 : group_index(problem.groups, e.group);
    if (!e.group.empty() && group < 0) continue;
    auto slowest = slowest_valid_run(outcome, summary, static_cast<std::size_t>(p), group);
    if (!slowest) continue;
    // Only expectations of one of the two kinds count.
    unsigned kind = e.rules.empty() ? e.verdicts : package_kind(e.rules.front());
    // A program named twice keeps its binding run: the slowest it must
    // pass within the limit, the fastest it must still exceed it by.
    auto keep = [&](std::vector<SlowestRun>& list, bool slowest_binds) {
      auto same = std::find_if(list.begin(), list.end(), [&](const SlowestRun& r) { return r.program == slowest->program; });
      if (same == list.end()) list.push_back(*slowest);
      else if (slowest_binds ? slowest->seconds > same->seconds : slowest->seconds < same->seconds) *same = *slowest;
    };
    if (kind == kAccepted && !ended_abnormally(outcome, summary, static_cast<std::size_t>(p), group))
      keep(accepted, true);
    else if (kind == kOverTime) keep(tl, false);
  }
  // The problem's own limit is kept while it holds, so that the advice does
  // not move with the noise of the times.
  std::optional<double> current;
  if (problem.time_limit) current = outcome.resolved.time_limit;
  TimeAdvice advice = advise_time_limit(std::move(accepted), std::move(tl), current);
  advice.groups = group_times(outcome, summary);
  return advice;
}

}  // namespace crosscheck
