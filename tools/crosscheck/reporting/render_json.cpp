/*
 * Turns the finished cross-check of one problem into a JSON tree and then into text. problem_json
 * walks the tests, has run_json describe the runs of each test that has no error of its own, and
 * adds what the summary knows: verdicts, approval, scores and advice. The outcome and the summary
 * must belong together, since both are read at the same test and run positions. Positions count
 * from 0, test numbers in the report from 1. The json type keeps the keys of an object sorted, so
 * the order of assignments does not show in the output.
 */
#include "reporting/render_json.h"
#include "matrix/run_store.h"
#include "matrix/strategy.h"
#include "problem/test_group.h"

namespace crosscheck {
namespace {

using nlohmann::json;

// Answer and standard error are each cut to this many bytes per run, 64 KiB. answer_size still
// gives the full length, so a script can tell that an answer was cut.
constexpr std::size_t kAnswerLimit = 65536;

// The fields the data model's description gives kInReport, under their
// names (problem/described.h); the report's other keys are made below.
struct ReportedFields {
  json& into;
  // Chosen for a field described without the InReport tag: it does nothing, so the field stays out
  // of the report. The argument types decide this at compile time.
  template <typename T, typename Encoding>
  void operator()(const char*, const T&, Encoding) {}
  template <typename T, typename Encoding>
  void operator()(const char* name, const T& value, Encoding, InReport) {
    // A nested or enum field tagged for the report stops the build here. Such a value needs a key
    // made by hand, as the verdicts have below.
    static_assert(!std::is_same_v<Encoding, Nested> && !std::is_enum_v<T>, "the report shows plain values");
    into[name] = value;
  }
};

// Adds the tagged fields to an object that may already hold keys. A key of the same name is
// replaced, so a later call wins.
template <typename T>
void add_reported(json& into, const T& value) {
  ReportedFields fields{into};
  Described<T>::each(value, fields);
}

// The switch has no default, so a compiler that checks enum switches can point at a Skip value
// left out. None gives a null pointer, not a text; run_json asks only once ran() is false.
const char* skip_name(Skip s) {
  switch (s) {
    case Skip::None: return nullptr;
    case Skip::NotSelected: return "not selected";
    case Skip::Unavailable: return "unavailable";
    case Skip::CompileError: return "compile error";
    case Skip::NotRun: return "not run";
  }
  return nullptr;
}

// {"accepted": 31, "wrong_answer": 4}: the program's verdicts counted.
json verdict_counts_json(const ProgramSummary& ps) {
  // Starting from an empty object gives {} when no verdict was counted; a json left unset would
  // come out as null.
  json counts = json::object();
  for (const auto& [verdict, n] : ps.verdict_counts) counts[std::string(crosscheck::verdict_name(verdict).json)] = n;
  return counts;
}

json summary_json(const ProgramSummary& ps) {
  json agreement = json::object();
  for (const auto& a : ps.agreement)
    agreement[a.other] = {{"exact", a.exact}, {"white_space", a.loose}, {"both_ran", a.both_ran}};
  json abnormal = json::array();
  for (const auto& [test, how] : ps.abnormal) abnormal.push_back({{"test", test}, {"end", how}});
  return {{"program", ps.program},
          {"tests_run", ps.tests_run},
          {"worst_seconds", ps.worst_seconds},
          {"worst_seconds_test", ps.worst_seconds_test},
          {"worst_rss_kb", ps.worst_rss_kb},
          {"worst_rss_test", ps.worst_rss_test},
          {"abnormal", abnormal},
          {"rejected", ps.rejected},
          {"agreement", agreement},
          {"verdicts", verdict_counts_json(ps)}};
}

// What moved since the approval; null when the problem has no approved file.
json approval_json(const ProblemOutcome& o, const std::optional<ApprovalDiff>& d) {
  // A comparison that failed is still an object, with its text under "error"; null stands only for
  // no comparison at all.
  if (!d) return nullptr;
  // Test numbers in the diff count from 1, hence the - 1 below: test 3 is o.tests[2]. They must
  // lie within this outcome, as nothing checks the range.
  json changed = json::array();
  for (const auto& c : d->changed)
    changed.push_back({{"test", c.test},
                       {"text", o.tests[c.test - 1].test->text},
                       {"program", c.program},
                       {"approved", c.approved},
                       {"now", c.now}});
  json added = json::array();
  for (int t : d->added) added.push_back({{"test", t}, {"text", o.tests[t - 1].test->text}});
  return {{"file", d->file},
          {"moved", d->moved()},
          {"changed", changed},
          {"added", added},
          {"removed", d->removed},
          {"stale", d->stale.empty() ? json(nullptr) : json(d->stale)},
          {"error", d->error.empty() ? json(nullptr) : json(d->error)}};
}

// A run's approved outcome and whether it moved; nothing without a comparison.
void add_approved(json* run, const std::optional<ApprovalDiff>& d, std::size_t t, std::size_t p,
                  const std::string& program) {
  // Leaving both keys out differs from "approved": null, which says that the comparison worked but
  // holds no outcome for this cell.
  if (!d || !d->error.empty()) return;
  // t and p count from 0. The approved table may have fewer rows or cells than this run, so both
  // positions are checked before the cell is read, and an empty cell counts as unknown.
  const auto* row = t < d->approved_cells.size() ? &d->approved_cells[t] : nullptr;
  bool known = row && p < row->size() && !(*row)[p].empty();
  (*run)["approved"] = known ? json((*row)[p]) : json(nullptr);
  (*run)["changed"] = d->cell_changed(static_cast<int>(t) + 1, program);
}

// The validator's verdict on the input and whether it agrees with the mark.
json validity_json(const TestCase& test, const Validity& v) {
  json j = {{"marked_invalid", test.invalid},
            {"verdict", verdict_name(v.verdict)},
            {"label", validity_label(test, v)}};
  add_reported(j, v);
  return j;
}

json slowest_json(const SlowestRun& r) {
  return {{"program", r.program},       {"seconds", r.seconds},
          {"test", r.test},             {"over_limit", r.over_limit},
          {"at_least", r.wall_stop},    {"machine_busy", r.machine_busy}};
}

json advice_json(const TimeAdvice& a) {
  // The keys for the slowest run, the suggestion and the reason for having none are written even
  // without a value, then as null. "groups" appears only when the advice has groups.
  json accepted = json::array();
  for (const auto& r : a.accepted) accepted.push_back(slowest_json(r));
  json j = {{"accepted", accepted},
            {"slowest_tl", a.slowest_tl ? slowest_json(*a.slowest_tl) : json(nullptr)},
            {"suggested_seconds", a.suggested ? json(*a.suggested) : json(nullptr)},
            {"why_none", a.why_none.empty() ? json(nullptr) : json(a.why_none)}};
  if (a.groups.empty()) return j;
  json groups = json::array();
  for (const auto& g : a.groups)
    groups.push_back({{"group", g.group}, {"slowest", g.slowest ? slowest_json(*g.slowest) : json(nullptr)}});
  j["groups"] = groups;
  return j;
}

// Evidence is given only for an expectation that was not met; a met one has null there, so the
// entries share the same keys.
json expectations_json(const std::vector<ExpectationResult>& results) {
  json all = json::array();
  for (const auto& e : results)
    all.push_back({{"program", e.expected.program},
                   {"expected", demand_text(e.expected)},
                   {"line", e.expected.line},
                   {"met", e.met},
                   {"evidence", e.met ? json(nullptr) : json(e.evidence)}});
  return all;
}

// The problem's groups with their tests' numbers.
json groups_json(const ProblemOutcome& o) {
  // A test refers to its group by index, so each group looks through all tests. With tests 1 and 3
  // in group 0, that group lists [1, 3]; a test with a negative group is in no list.
  json all = json::array();
  const auto& groups = o.problem->groups;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    std::vector<std::size_t> tests;
    for (std::size_t t = 0; t < o.tests.size(); ++t)
      if (o.tests[t].test->group == static_cast<int>(g)) tests.push_back(t + 1);
    all.push_back({{"name", groups[g].name},
                   {"score", groups[g].score ? json(*groups[g].score) : json(nullptr)},
                   {"aggregation", std::string(aggregation_word(groups[g].aggregation))},
                   {"require", groups[g].required},
                   {"tests", tests}});
  }
  return all;
}

// {program: score} and, per program, its groups' detail.
void add_scores(json* j, const std::optional<Scores>& scores) {
  if (!scores) return;
  // Both objects are keyed by program name: totals holds the plain number, detail the list of the
  // program's groups.
  json totals = json::object(), detail = json::object();
  for (const auto& ps : scores->programs) {
    totals[ps.program] = ps.total;
    json groups = json::array();
    for (const auto& g : ps.groups)
      groups.push_back({{"group", g.group},
                        {"score", g.points},
                        {"worth", g.worth},
                        {"tests", g.tests},
                        {"accepted", g.accepted},
                        {"passed", g.passed},
                        {"blocked_by", g.blocked_by.empty() ? json(nullptr) : json(g.blocked_by)}});
    detail[ps.program] = groups;
  }
  (*j)["scores"] = totals;
  (*j)["score_worth"] = scores->worth;
  (*j)["group_scores"] = detail;
}

}  // namespace

// Gives one of two shapes. A run that did not run stops at "skip"; one that ran goes on to its
// end, answer and stderr. Keys such as reused, note, progress and checker are left out when they
// do not apply, so a script must test for them.
json run_json(const ProgramRun& r, const std::string& label) {
  json j = {{"ran", r.ran()}, {"group", label}};
  add_reported(j, r);
  if (r.reused) j["reused"] = true;
  if (!r.ran()) {
    j["skip"] = skip_name(r.skip);
    return j;
  }
  const RunResult& res = r.result;
  j["end"] = describe_end(res);
  // At most one of exit_status and signal has a value, as a run has one end: exiting with code 3
  // gives 3 and null.
  j["exit_status"] = res.end == End::Exited ? json(res.code) : json(nullptr);
  j["signal"] = res.end == End::Signaled ? json(describe_end(res)) : json(nullptr);
  add_reported(j, res);
  // The same text gets its key by case: it is the error if the program did not start, and a note
  // beside the result otherwise.
  if (res.end == End::NotStarted) j["error"] = res.error;
  else if (!res.error.empty()) j["note"] = res.error;
  // The cut is by bytes and may split a UTF-8 character; dump_json replaces the broken rest.
  j["answer"] = r.answer.substr(0, kAnswerLimit);
  j["answer_size"] = r.answer.size();
  if (r.answer_missing) j["answer_missing"] = true;
  j["stderr"] = res.err.substr(0, kAnswerLimit);
  if (!r.progress.empty() || r.answer_missing) j["progress"] = r.progress;
  if (r.check) {
    json checker = {{"end", describe_end(r.check->run)}};
    add_reported(checker, *r.check);
    j["checker"] = checker;
  }
  return j;
}

// For each test without an error of its own, s must hold a grouping and a verdict row with an
// entry for each run. They are read by index, with no range check.
json problem_json(const ProblemOutcome& o, const ProblemSummary& s) {
  const Problem& p = *o.problem;
  json j = {{"name", p.name},
            {"manifest", p.manifest},
            {"mode", strategy_of(p).name()},
            {"programs", p.programs},
            {"checker", p.checker.empty() ? json(nullptr) : json(p.checker[0])},
            {"usable", p.usable},
            {"time_limit_derived", o.resolved.derive_time_limit && !o.resolved.time_limit_note.empty()}};
  add_reported(j, o.resolved);
  // {"bad": "bad.cpp:2:21: error: ..."}: all a rejecting compiler said, by program.
  j["compiler_output"] = json::object();
  // Entry i belongs to program i. The list may be shorter than the programs, so the loop stops at
  // the end of either.
  for (std::size_t i = 0; i < o.resolved.compiler_output.size() && i < p.programs.size(); ++i)
    if (!o.resolved.compiler_output[i].empty()) j["compiler_output"][p.programs[i]] = o.resolved.compiler_output[i];
  // {"sum_py": "python3 3.11.2 (/usr/bin/python3.11)"}: what runs or built each program.
  j["toolchains"] = json::object();
  for (std::size_t i = 0; i < o.resolved.toolchains.size() && i < p.programs.size(); ++i)
    if (!o.resolved.toolchains[i].empty()) j["toolchains"][p.programs[i]] = o.resolved.toolchains[i];
  json tests = json::array();
  for (std::size_t t = 0; t < o.tests.size(); ++t) {
    const TestOutcome& to = o.tests[t];
    json jt = {{"number", t + 1}, {"line", to.test->line}, {"text", to.test->text}};
    if (to.test->group >= 0) jt["test_group"] = p.groups[static_cast<std::size_t>(to.test->group)].name;
    jt["sample"] = to.test->sample;
    // Such a test has no "runs" key, and its grouping and verdicts are not read.
    if (!to.error.empty()) {
      jt["error"] = to.error;
      tests.push_back(jt);
      continue;
    }
    const Grouping& g = s.groupings[t];
    add_reported(jt, to);
    jt["validity"] = validity_json(*to.test, to.validity);
    jt["separates"] = g.separates();
    jt["white_space_only"] = g.white_space_only();
    json runs = json::array();
    for (std::size_t r = 0; r < to.runs.size(); ++r) {
      // The entry is completed through runs.back() once it is in the array, because verdict and
      // approval come from the summary, which run_json does not see.
      runs.push_back(run_json(to.runs[r], g.labels[r]));
      const auto& verdict = s.verdicts[t][r];
      runs.back()["verdict"] = verdict ? json(std::string(crosscheck::verdict_name(*verdict).json)) : json(nullptr);
      add_approved(&runs.back(), s.approval, t, r, to.runs[r].program);
    }
    jt["runs"] = runs;
    tests.push_back(jt);
  }
  j["tests"] = tests;
  if (ReuseCounts c = reuse_counts(o); c.reused > 0 || c.not_run > 0)
    j["runs_reused"] = {{"runs", c.runs}, {"reused", c.reused}, {"not_run", c.not_run}};
  json programs = json::array();
  for (const auto& ps : s.programs) programs.push_back(summary_json(ps));
  j["summary"] = programs;
  j["separating"] = s.separating;
  j["set_aside"] = json::array();
  for (const auto& a : s.set_aside) j["set_aside"].push_back({{"program", a.program}, {"why", a.why}});
  j["warnings"] = p.warnings;
  j["errors"] = o.errors();
  j["approved"] = approval_json(o, s.approval);
  if (!p.groups.empty()) j["groups"] = groups_json(o);
  add_scores(&j, s.scores);
  j["expectations"] = expectations_json(s.expectations);
  j["expectations_met"] = s.expectations_met();
  j["time_advice"] = advice_json(s.advice);
  j["memory_advice"] = s.memory.program.empty()
                           ? json(nullptr)
                           : json{{"program", s.memory.program},
                                  {"peak_kb", s.memory.peak_kb},
                                  {"test", s.memory.test},
                                  {"limit_mib", s.memory.limit_mib}};
  return j;
}

std::string dump_json(const json& j) {
  return j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace crosscheck
