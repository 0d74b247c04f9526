/*
 * Groups the runs of each test by outcome and builds a problem's summary from the groups.
 * summarize first makes one grouping and one list of verdicts per test, in test order, so that a
 * test's index finds the matching entry in both. The per-program counts, worst runs and agreements
 * are then gathered from those lists. Later parts read what earlier ones stored in the same
 * summary, so their order matters. Class numbers hold within one test only, with -1 for a run that
 * did not run.
 */
#include "comparing/compare.h"

#include "comparing/expectation_check.h"
#include <algorithm>

#include "matrix/judge.h"
#include "problem/text.h"

namespace crosscheck {
namespace {

bool comparable(const ProgramRun& r) {
  if (!r.ran()) return false;
  End e = r.result.end;
  return e == End::Exited || e == End::Signaled;
}

bool same_end(const ProgramRun& a, const ProgramRun& b) {
  // The answer_missing test keeps a run without an answer apart from one whose answer is there but
  // empty.
  return a.result.end == b.result.end && a.result.code == b.result.code &&
         a.answer_missing == b.answer_missing;
}

// Assigns class numbers: runs related by `same` share a class, numbered in
// order of first appearance.
template <class Same>
int classify(const std::vector<ProgramRun>& runs, std::vector<int>* cls, Same same) {
  int classes = 0;
  cls->assign(runs.size(), -1);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (!runs[i].ran()) continue;
    // Only earlier runs are searched, and the first match gives its class. Runs that are not
    // comparable never match, so each opens a class of its own: two equal answers followed by two
    // runs stopped at the time limit get 0, 0, 1, 2.
    for (std::size_t j = 0; j < i && (*cls)[i] < 0; ++j) {
      if ((*cls)[j] >= 0 && comparable(runs[i]) && comparable(runs[j]) && same(runs[i], runs[j]))
        (*cls)[i] = (*cls)[j];
    }
    if ((*cls)[i] < 0) (*cls)[i] = classes++;
  }
  return classes;
}

}  // namespace

std::string group_letter(int n) {
  std::string s;
  do {
    s.insert(s.begin(), static_cast<char>('A' + n % 26));
    // The -1 is there because no letter stands for a leading zero: 25 gives "Z", 26 gives "AA",
    // and 27 gives 'B', then 27 / 26 - 1 = 0 puts 'A' before it, "AB".
    n = n / 26 - 1;
  } while (n >= 0);
  return s;
}

namespace {

// Labels of one or two capitals that name an end or a verdict, not a group.
bool is_end_label(std::string_view label) {
  if (label == "IO") return true;  // the signal SIGIO
  for (const auto& v : verdict_table())
    if (v.table == label) return true;
  return false;
}

}  // namespace

std::size_t group_letters(std::string_view label) {
  std::size_t i = 0;
  while (i < label.size() && label[i] >= 'A' && label[i] <= 'Z') ++i;
  // Three or more capitals are taken for an end such as ABRT, so a group name past "ZZ" gives 0
  // too.
  if (i < 1 || i > 2) return 0;
  if (i == label.size()) return is_end_label(label) ? 0 : i;
  // A verdict or time limit note after the letters, as in "A:ok" or "A|TL", also makes this 0.
  if (label[i] != '~') return 0;
  for (std::size_t j = i + 1; j < label.size(); ++j)
    if (label[j] < '0' || label[j] > '9') return 0;
  return i;
}

Grouping group_runs(const std::vector<ProgramRun>& runs) {
  Grouping g;
  g.exact_classes = classify(runs, &g.exact, [](const ProgramRun& a, const ProgramRun& b) {
    return same_end(a, b) && a.answer == b.answer;
  });
  g.loose_classes = classify(runs, &g.loose, [](const ProgramRun& a, const ProgramRun& b) {
    return same_end(a, b) && equal_up_to_white_space(a.answer, b.answer);
  });

  // Letters go to the answers of normal ends, one per class up to white
  // space; a second exact variant within that class is "A~", a third "A~3".
  std::vector<int> letter_of(runs.size(), -1);      // per loose class
  // There are never more classes than runs, so the run count is enough room for indexing by loose
  // class.
  std::vector<std::vector<int>> variants(runs.size());  // exact classes per loose class
  int letters = 0;
  g.labels.assign(runs.size(), "-");
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const ProgramRun& r = runs[i];
    if (r.skip == Skip::Unavailable) g.labels[i] = "n/a";
    if (r.skip == Skip::CompileError) g.labels[i] = "CE";
    if (r.skip == Skip::NotRun) g.labels[i] = std::string(kNotRunLabel);
    // Must come before the loose class is used as an index, since it is -1 for a run that did not
    // run.
    if (!r.ran()) continue;
    if (!r.result.ok()) {
      g.labels[i] = short_end(r.result);
      continue;
    }
    int lc = g.loose[i];
    // Letters are counted apart from loose classes because abnormal ends take class numbers as
    // well: if the first run hit its time limit it holds class 0, and the next run's answer, class
    // 1, is still "A".
    if (letter_of[lc] < 0) letter_of[lc] = letters++;
    auto& seen = variants[lc];
    std::size_t v = 0;
    while (v < seen.size() && seen[v] != g.exact[i]) ++v;
    if (v == seen.size()) seen.push_back(g.exact[i]);
    // v is the variant's place in order of appearance: exact classes 4, 6, 4, 7 within one loose
    // class are labelled "A", "A~", "A", "A~3".
    g.labels[i] = group_letter(letter_of[lc]) + (v == 0 ? "" : v == 1 ? "~" : "~" + std::to_string(v + 1));
  }
  return g;
}

bool Grouping::separates() const {
  if (!by_verdict()) return exact_classes > 1;
  const std::string* first = nullptr;
  for (const auto& k : keys) {
    // Runs with an empty key take no part, so a test with one judged verdict and otherwise empty
    // keys does not separate.
    if (k.empty()) continue;
    if (first && *first != k) return true;
    if (!first) first = &k;
  }
  return false;
}

std::string no_agreement_text(std::size_t programs) {
  return programs > 1 ? "(the reference: the others list their agreement with it)"
                      : "(only program)";
}

namespace {

// The programs whose agreement with program p is listed (see kAllPairsLimit).
std::vector<std::size_t> partners(const Problem& problem, std::size_t p) {
  const auto& programs = problem.programs;
  std::vector<std::size_t> out;
  if (programs.size() <= kAllPairsLimit) {
    for (std::size_t q = 0; q < programs.size(); ++q)
      if (q != p) out.push_back(q);
    return out;
  }
  auto main = std::find(programs.begin(), programs.end(), problem.main_program);
  std::size_t reference = main == programs.end() ? 0 : static_cast<std::size_t>(main - programs.begin());
  // The reference itself gets an empty list, the case no_agreement_text words.
  if (p != reference) out.push_back(reference);
  return out;
}

}  // namespace

namespace {

// Whether run p's answer agrees with main's up to white space; true where
// there is no main to compare with (or p is main), nullopt where main's own
// answer is unsound.
std::optional<bool> agrees_with_main(const TestOutcome& to, const Grouping& g, std::size_t p,
                                     int main_index) {
  if (main_index < 0 || static_cast<std::size_t>(main_index) == p) return true;
  const ProgramRun& main = to.runs[static_cast<std::size_t>(main_index)];
  if (!main.ran() || !main.result.ok()) return std::nullopt;
  // Main ran, so its class is at least 0; a run p that did not run holds -1 and comes out as not
  // agreeing.
  return g.loose[p] == g.loose[static_cast<std::size_t>(main_index)];
}

int index_of(const std::vector<std::string>& names, const std::string& name) {
  auto it = std::find(names.begin(), names.end(), name);
  return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

// The verdicts of one test's runs; none on a test marked invalid.
std::vector<std::optional<Verdict>> judge_test(const ProblemOutcome& outcome, const TestOutcome& to,
                                               const Grouping& g) {
  std::vector<std::optional<Verdict>> out(to.runs.size());
  const Problem& problem = *outcome.problem;
  // The list keeps one empty slot per run, so it can still be indexed by program.
  if (!to.error.empty() || to.test->invalid) return out;
  int main_index = index_of(problem.programs, problem.main_program);
  bool has_checker = judge_of(problem).checks_answers();
  for (std::size_t p = 0; p < to.runs.size(); ++p)
    out[p] = run_verdict(to.runs[p], outcome.resolved.time_limit, has_checker,
                         agrees_with_main(to, g, p, main_index));
  return out;
}

}  // namespace

std::string verdict_counts_text(const ProgramSummary& ps) {
  std::string text;
  for (const auto& [verdict, n] : ps.verdict_counts)
    text += (text.empty() ? "" : ", ") + std::string(verdict_name(verdict).table) + " " + std::to_string(n);
  return text;
}

namespace {

std::vector<std::pair<Verdict, int>> count_verdicts(const ProblemSummary& s, std::size_t p) {
  // Verdict values are used as positions in verdict_table(), so the enum and the table must keep
  // the same order.
  std::vector<int> counts(verdict_table().size(), 0);
  for (const auto& test : s.verdicts)
    if (p < test.size() && test[p]) ++counts[static_cast<std::size_t>(*test[p])];
  std::vector<std::pair<Verdict, int>> out;
  for (std::size_t v = 0; v < counts.size(); ++v)
    if (counts[v]) out.emplace_back(verdict_table()[v].verdict, counts[v]);
  return out;
}

// Programs with no run at all: not found, not built, or given no test.
std::vector<SetAside> programs_set_aside(const ProblemOutcome& outcome, const ProblemSummary& s) {
  std::vector<SetAside> out;
  const auto& programs = outcome.problem->programs;
  for (std::size_t p = 0; p < programs.size() && p < s.programs.size(); ++p) {
    // Reads tests_run, so the program summaries must be complete by now. With no tests at all,
    // nobody is set aside.
    if (s.programs[p].tests_run > 0 || outcome.tests.empty()) continue;
    const auto& unavailable = outcome.resolved.unavailable;
    std::string why = p < unavailable.size() && !unavailable[p].empty() ? unavailable[p] : "no test runs it";
    out.push_back({programs[p], why});
  }
  return out;
}

}  // namespace

ProblemSummary summarize(const ProblemOutcome& outcome) {
  ProblemSummary s;
  const auto& programs = outcome.problem->programs;
  bool has_checker = judge_of(*outcome.problem).checks_answers();
  for (const auto& t : outcome.tests) {
    Grouping g = group_runs(t.runs);
    s.verdicts.push_back(judge_test(outcome, t, g));
    // Keys switch the grouping to comparison by verdict. They are added before the grouping is
    // moved into the summary, and need the verdicts just pushed for this test.
    if (has_checker && t.error.empty())
      for (std::size_t p = 0; p < t.runs.size(); ++p)
        g.keys.push_back(judgement_key(t.runs[p], s.verdicts.back()[p]));
    s.groupings.push_back(std::move(g));
  }

  for (std::size_t p = 0; p < programs.size(); ++p) {
    ProgramSummary ps;
    ps.program = programs[p];
    std::vector<std::size_t> others = partners(*outcome.problem, p);
    // Each agreement entry shares its position with the partner in others; the loop over slots
    // below relies on that.
    for (std::size_t q : others) ps.agreement.push_back({programs[q], 0, 0, 0});
    for (std::size_t t = 0; t < outcome.tests.size(); ++t) {
      const auto& to = outcome.tests[t];
      if (!to.error.empty() || t >= s.groupings.size()) continue;
      const ProgramRun& r = to.runs[p];
      if (!r.ran()) continue;
      const Grouping& g = s.groupings[t];
      int number = static_cast<int>(t) + 1;
      ++ps.tests_run;
      for (std::size_t slot = 0; slot < others.size(); ++slot) {
        std::size_t q = others[slot];
        Agreement& a = ps.agreement[slot];
        if (!to.runs[q].ran()) continue;
        ++a.both_ran;
        // With a checker, equal verdicts count as exact even if the answers differ. Runs with
        // different verdicts still count as loose if their answers share a loose class. Otherwise
        // only both_ran grows.
        if (g.by_verdict() ? g.keys[p] == g.keys[q] : g.exact[p] == g.exact[q]) ++a.exact;
        else if (g.loose[p] == g.loose[q]) ++a.loose;
      }
      // The strict comparison keeps the earliest test on a tie, and leaves the test number 0 if no
      // run took measurable time.
      if (r.result.seconds > ps.worst_seconds) {
        ps.worst_seconds = r.result.seconds;
        ps.worst_seconds_test = number;
      }
      if (r.result.max_rss_kb > ps.worst_rss_kb) {
        ps.worst_rss_kb = r.result.max_rss_kb;
        ps.worst_rss_test = number;
      }
      if (!r.result.ok()) ps.abnormal.emplace_back(number, describe_end(r.result));
      // A checker that failed itself is no rejection of the answer.
      if (r.check && !r.check->accepted && !r.check->failed) ps.rejected.push_back(number);
    }
    ps.verdict_counts = count_verdicts(s, p);
    s.programs.push_back(std::move(ps));
  }
  s.set_aside = programs_set_aside(outcome, s);
  for (std::size_t t = 0; t < s.groupings.size(); ++t)
    if (outcome.tests[t].error.empty() && s.groupings[t].separates())
      s.separating.push_back(static_cast<int>(t) + 1);
  // Scores come before expectations because check_expectations reads them from the summary; a
  // scored expectation would otherwise be reported as unmet for want of scores.
  s.scores = score_programs(outcome, s.verdicts);
  s.expectations = check_expectations(outcome, s);
  s.advice = time_advice(outcome, s);
  // The memory advice rests on the programs that the time advice counted as accepted, so it has to
  // follow it.
  std::vector<std::string> accepted;
  for (const auto& r : s.advice.accepted) accepted.push_back(r.program);
  s.memory = advise_memory(s.programs, accepted, outcome.resolved.memory_limit);
  return s;
}

ExactClass exact_class(const std::vector<ProgramRun>& runs, const Grouping& g, int c,
                       const std::string& separator) {
  ExactClass cls;
  for (std::size_t p = 0; p < runs.size(); ++p) {
    // Passing -1 as c would gather the programs that did not run; a class nobody holds leaves
    // first null and the texts empty.
    if (g.exact[p] != c) continue;
    if (!cls.first) {
      // Points into the caller's runs, which must outlive the result.
      cls.first = &runs[p];
      cls.label = g.labels[p];
    }
    cls.members += (cls.members.empty() ? "" : separator) + runs[p].program;
  }
  return cls;
}

}  // namespace crosscheck
