#include "comparing/expectation_check.h"

#include <unordered_map>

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
  for (const auto& e : problem.expectations) main_listed |= e.program == problem.main_program;
  if (!problem.main_program.empty() && !main_listed)
    all.push_back({problem.main_program, kAccepted, 0, {}});
  all.insert(all.end(), problem.expectations.begin(), problem.expectations.end());
  return all;
}

// The first test of each kind of failure, and how many valid tests were judged.
struct Record {
  int judged = 0;
  int first[4] = {0, 0, 0, 0};  // Wrong, OverTime, Crash: first test number; [3] unused
  int passed = 0;                // the first test passed
  std::string crash_end;
};

std::string failure_text(const Record& r, RunVerdict v) {
  int test = r.first[static_cast<int>(v) - 1];
  switch (v) {
    case RunVerdict::Wrong: return "wrong answer on #" + std::to_string(test);
    case RunVerdict::OverTime: return "over the time limit on #" + std::to_string(test);
    case RunVerdict::Crash: return "ended with " + r.crash_end + " on #" + std::to_string(test);
    default: return "";
  }
}

bool had(const Record& r, RunVerdict v) { return r.first[static_cast<int>(v) - 1] != 0; }

std::string evidence(const Expectation& e, const Record& r) {
  const RunVerdict kinds[] = {RunVerdict::Wrong, RunVerdict::OverTime, RunVerdict::Crash};
  std::string failures;
  for (RunVerdict v : kinds)
    if (had(r, v)) failures += (failures.empty() ? "" : ", ") + failure_text(r, v);
  std::string head = "expected " + verdicts_text(e.verdicts);
  if (failures.empty())
    return head + ", but it passed all " + std::to_string(r.judged) + " valid test" +
           (r.judged == 1 ? "" : "s");
  if (e.verdicts & kAccepted) return head + ", " + failures;
  return head + ", but it only had " + failures;
}

unsigned bit_of(RunVerdict v) {
  switch (v) {
    case RunVerdict::Passed: return kAccepted;
    case RunVerdict::Wrong: return kWrong;
    case RunVerdict::OverTime: return kOverTime;
    case RunVerdict::Crash: return kCrash;
    case RunVerdict::Unjudged: return 0;
  }
  return 0;
}

// The verdict bits a program earned over the judged tests.
unsigned earned(const Record& r) {
  unsigned bits = r.passed ? static_cast<unsigned>(kAccepted) : 0u;
  for (RunVerdict v : {RunVerdict::Wrong, RunVerdict::OverTime, RunVerdict::Crash})
    if (had(r, v)) bits |= bit_of(v);
  return bits;
}

std::string earned_text(const Record& r, unsigned bits) {
  std::string text;
  for (RunVerdict v : {RunVerdict::Wrong, RunVerdict::OverTime, RunVerdict::Crash})
    if ((bits & bit_of(v)) && had(r, v)) text += (text.empty() ? "" : ", ") + failure_text(r, v);
  if ((bits & kAccepted) && r.passed)
    text += (text.empty() ? "" : ", ") + std::string("accepted on #") + std::to_string(r.passed);
  return text;
}

// The first rule of a package's expectation that the record breaks, as
// evidence; "" when all hold.
std::string broken_rule(const Expectation& e, const Record& r) {
  unsigned bits = earned(r);
  for (const VerdictRule& rule : e.rules) {
    std::string from = rule.source.empty() ? "" : " (" + rule.source + ")";
    if (rule.permitted && (bits & ~rule.permitted))
      return "permitted " + verdicts_text(rule.permitted) + from + ", but " +
             earned_text(r, bits & ~rule.permitted);
    if (rule.required && !(bits & rule.required)) {
      std::string had_text = earned_text(r, bits);
      return "required " + verdicts_text(rule.required) + from + ", but " +
             (had_text.empty() ? "no valid test was judged" : "it only had " + had_text);
    }
  }
  return "";
}

}  // namespace

RunVerdict judge_run(const TestOutcome& test, const Grouping& grouping, std::size_t program,
                     int main_index, bool has_checker) {
  const ProgramRun& run = test.runs[program];
  if (!run.ran()) return RunVerdict::Unjudged;
  End end = run.result.end;
  if (over_time(end)) return RunVerdict::OverTime;
  if (end == End::NotStarted || end == End::Interrupted) return RunVerdict::Unjudged;
  if (!run.result.ok()) return RunVerdict::Crash;
  if (has_checker) {
    if (!run.check || run.check->failed) return RunVerdict::Unjudged;
    return run.check->accepted ? RunVerdict::Passed : RunVerdict::Wrong;
  }
  if (main_index < 0 || static_cast<std::size_t>(main_index) == program) return RunVerdict::Passed;
  const ProgramRun& main = test.runs[static_cast<std::size_t>(main_index)];
  if (!main.ran() || !main.result.ok()) return RunVerdict::Unjudged;
  return grouping.loose[program] == grouping.loose[static_cast<std::size_t>(main_index)]
             ? RunVerdict::Passed
             : RunVerdict::Wrong;
}

std::vector<ExpectationResult> check_expectations(const ProblemOutcome& outcome,
                                                  const ProblemSummary& summary) {
  const Problem& problem = *outcome.problem;
  Columns columns(problem.programs);
  int main_index = columns.of(problem.main_program);
  std::vector<ExpectationResult> results;
  for (const Expectation& e : expectations_of(problem)) {
    int p = columns.of(e.program);
    if (p < 0) continue;  // the manifest reports the unknown name
    Record r;
    for (std::size_t t = 0; t < outcome.tests.size() && t < summary.groupings.size(); ++t) {
      const TestOutcome& to = outcome.tests[t];
      if (!to.error.empty() || to.test->invalid) continue;
      RunVerdict v = judge_run(to, summary.groupings[t], static_cast<std::size_t>(p), main_index,
                               judged_by_checker(problem));
      if (v == RunVerdict::Unjudged) continue;
      ++r.judged;
      if (v == RunVerdict::Passed) {
        if (!r.passed) r.passed = static_cast<int>(t) + 1;
        continue;
      }
      int& first = r.first[static_cast<int>(v) - 1];
      if (first) continue;
      first = static_cast<int>(t) + 1;
      if (v == RunVerdict::Crash) r.crash_end = describe_end(to.runs[static_cast<std::size_t>(p)].result);
    }
    if (!e.rules.empty()) {
      std::string broken = broken_rule(e, r);
      results.push_back({e, broken.empty(), broken});
      continue;
    }
    bool failed = had(r, RunVerdict::Wrong) || had(r, RunVerdict::OverTime) || had(r, RunVerdict::Crash);
    bool met = ((e.verdicts & kAccepted) && !failed) ||
               ((e.verdicts & kWrong) && had(r, RunVerdict::Wrong)) ||
               ((e.verdicts & kOverTime) && had(r, RunVerdict::OverTime)) ||
               ((e.verdicts & kCrash) && had(r, RunVerdict::Crash));
    results.push_back({e, met, met ? "" : evidence(e, r)});
  }
  return results;
}

namespace {

// A program's slowest run over the valid tests; nullopt when it ran none.
std::optional<SlowestRun> slowest_valid_run(const ProblemOutcome& outcome, std::size_t p) {
  std::optional<SlowestRun> slowest;
  for (std::size_t t = 0; t < outcome.tests.size(); ++t) {
    const TestOutcome& to = outcome.tests[t];
    if (!to.error.empty() || to.test->invalid) continue;
    const ProgramRun& r = to.runs[p];
    if (!r.ran() || r.result.end == End::NotStarted || r.result.end == End::Interrupted) continue;
    if (slowest && !(r.result.seconds > slowest->seconds)) continue;
    slowest = SlowestRun{r.program, r.result.seconds, static_cast<int>(t) + 1, over_time(r.result.end)};
  }
  return slowest;
}

// A package rule as the kind the advice counts: accepted only, or over time.
unsigned package_kind(const VerdictRule& rule) {
  if (rule.permitted == kAccepted) return kAccepted;
  if (rule.required == kOverTime) return kOverTime;
  return 0;
}

}  // namespace

TimeAdvice time_advice(const ProblemOutcome& outcome, const ProblemSummary&) {
  const Problem& problem = *outcome.problem;
  std::vector<SlowestRun> accepted, tl;
  Columns columns(problem.programs);
  for (const Expectation& e : expectations_of(problem)) {
    int p = columns.of(e.program);
    if (p < 0) continue;
    auto slowest = slowest_valid_run(outcome, static_cast<std::size_t>(p));
    if (!slowest) continue;
    // Only programs whose sole expectation is one of the two kinds count.
    unsigned kind = e.rules.empty() ? e.verdicts : package_kind(e.rules.front());
    if (kind == kAccepted) accepted.push_back(*slowest);
    else if (kind == kOverTime) tl.push_back(*slowest);
  }
  return advise_time_limit(std::move(accepted), std::move(tl));
}

}  // namespace crosscheck
