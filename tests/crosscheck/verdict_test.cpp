// Verdicts: the one function that decides a run's verdict, its table, and,
// as users run crosscheck, a problem with several correct answers where the
// checker's verdicts decide agreement, stress findings and approvals.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "comparing/approval.h"
#include "comparing/compare.h"
#include "comparing/verdict.h"
#include "problem/expectation.h"
#include "support/run_program.h"

namespace {

using namespace crosscheck;
namespace fs = std::filesystem;

const std::string kFixtures = FIXTURE_DIR;

// ---- the decision, without processes ---------------------------------------

struct Case {
  // Names the row when it fails. An empty `expected` below means that no verdict may be given.
  const char* what;
  RunFacts facts;
  std::optional<Verdict> expected;
};

// Facts of a run that would be accepted: under the limit of 1 second and agreeing with main. A row
// that expects another verdict gets it from what it changes. The code is an exit status or, for a
// signal, its number.
RunFacts ended(End end, int code = 0, double cpu = 0.1) {
  RunFacts f;
  f.end = end;
  f.code = code;
  f.cpu_seconds = cpu;
  f.time_limit = 1;
  f.agrees_with_main = true;
  return f;
}

// An empty `accepted` stands for a checker that gave no judgement. Disagreement with main is set
// on purpose: a decision by bytes would turn the accepted row into a wrong answer.
RunFacts checked(std::optional<bool> accepted, bool failed = false) {
  RunFacts f = ended(End::Exited);
  f.has_checker = true;
  f.checker_accepted = accepted;
  f.checker_failed = failed;
  f.agrees_with_main = false;  // bytes never matter with a checker
  return f;
}

// Without a checker, agreement with main decides. Empty means that there was no answer of main to
// compare with.
RunFacts compared(std::optional<bool> agrees) {
  RunFacts f = ended(End::Exited);
  f.agrees_with_main = agrees;
  return f;
}

// Leaves the other facts at their defaults, since a program that was not built has no end, time or
// answer.
RunFacts not_built() {
  RunFacts f;
  f.compile_error = true;
  return f;
}

TEST(DecideVerdict, FromTheEndTheLimitAndTheJudge) {
  const Case cases[] = {
      {"agrees with main", compared(true), Verdict::Accepted},
      {"differs from main", compared(false), Verdict::WrongAnswer},
      {"main had no sound answer", compared(std::nullopt), std::nullopt},
      {"checker accepts a different answer", checked(true), Verdict::Accepted},
      {"checker rejects", checked(false), Verdict::WrongAnswer},
      {"checker failed", checked(false, true), Verdict::JudgeError},
      {"checker did not judge", checked(std::nullopt), std::nullopt},
      {"killed over the CPU limit", ended(End::TimeLimit, 0, 1.01), Verdict::TimeLimit},
      {"ended by itself over the limit", ended(End::Exited, 0, 1.2), Verdict::TimeLimit},
      {"wall clock over the CPU limit", ended(End::WallLimit, 0, 1.5), Verdict::TimeLimit},
      {"wall clock under the CPU limit", ended(End::WallLimit, 0, 0.2), Verdict::WallLimit},
      {"memory limit", ended(End::MemoryLimit), Verdict::MemoryLimit},
      {"output limit", ended(End::OutputLimit), Verdict::OutputLimit},
      {"signal", ended(End::Signaled, 11), Verdict::RuntimeError},
      {"non-zero exit", ended(End::Exited, 1), Verdict::RuntimeError},
      {"crash that a checker never sees", [] { RunFacts f = checked(true); f.code = 3; return f; }(),
       Verdict::RuntimeError},
      {"compile error", not_built(), Verdict::CompileError},
      {"not started", ended(End::NotStarted), std::nullopt},
      {"interrupted", ended(End::Interrupted), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(decide_verdict(c.facts), c.expected) << c.what;
}

// A verdict's number must be its position in the table, so a new verdict has to be entered at the
// matching place. The three sets catch a label used twice, as insert reports false for a
// duplicate.
TEST(VerdictTable, EveryVerdictOnceWithDistinctNamesAndItsExpectWord) {
  std::set<std::string_view> tables, htmls, jsons;
  for (std::size_t i = 0; i < verdict_table().size(); ++i) {
    const VerdictName& v = verdict_table()[i];
    EXPECT_EQ(static_cast<std::size_t>(v.verdict), i);
    EXPECT_TRUE(tables.insert(v.table).second) << v.table;
    EXPECT_TRUE(htmls.insert(v.html).second) << v.html;
    EXPECT_TRUE(jsons.insert(v.json).second) << v.json;
    // No verdict label is taken for an answer group.
    EXPECT_EQ(group_letters(v.table), 0u) << v.table;
    // Some verdicts have no word of their own for `expect`, and there is nothing to parse back for
    // them.
    if (v.expect.empty()) continue;
    auto bits = parse_verdicts({v.expect});
    ASSERT_TRUE(bits) << bits.diagnostic().message;
    // The word must include this verdict's bit but may cover others too, hence a test of the bit
    // and not of equality.
    EXPECT_TRUE(*bits & v.expect_bit) << v.expect;
  }
  EXPECT_EQ(verdict_name(Verdict::MemoryLimit).table, "ML");
  EXPECT_EQ(verdict_name(Verdict::MemoryLimit).expect, "ml");
  // A set with a word of its own is written as that word; other sets are spelled out and joined
  // with "or", as in the next line.
  EXPECT_EQ(verdicts_text(kFails), "fails");
  EXPECT_EQ(verdicts_text(kAccepted | kOverMemory), "accepted or ml");
}

// ---- approvals with a checker ----------------------------------------------

ApprovedFile one_row(const std::vector<std::string>& cells) {
  // Builds a file with one test and the three programs p, q and r, so `cells` needs exactly one
  // entry for each of them, in that order.
  ApprovedFile f;
  f.programs = {"p", "q", "r"};
  f.tests.push_back({"input 1", cells, 0});
  return f;
}

TEST(ApprovalByVerdict, AnswerLettersAreInformationVerdictsAndEndsMove) {
  // The cells approved earlier, the cells now, whether verdicts decide, and how many changes must
  // be reported.
  struct Row {
    std::vector<std::string> approved, now;
    bool by_verdict;
    std::size_t moved;
  };
  const Row rows[] = {
      {{"A:ok", "B:ok", "C:WA"}, {"A:ok", "A:ok", "B:WA"}, true, 0},   // a new tie-break
      {{"A:ok", "B:ok", "C:WA"}, {"A:ok", "B:WA", "C:WA"}, true, 1},   // q now rejected
      {{"A:ok", "B:ok", "SEGV"}, {"A:ok", "B:ok", "B:WA"}, true, 1},   // r answers now
      {{"A", "B", "A"}, {"A", "A", "A"}, true, 0},                      // invalid test: not judged
      {{"A", "B", "B"}, {"A", "CE", "B"}, false, 1},                    // CE is no group letter
      {{"A", "B", "B"}, {"A", "A", "B"}, false, 1},                     // bytes decide without one
  };
  // In the first row r goes from C:WA to B:WA: the letter moves because there are fewer different
  // answers, the verdict stays, and nothing is reported. From SEGV to B:WA is a change, though
  // both are failures.
  for (const Row& r : rows) {
    ApprovalDiff d = compare_approved(one_row(r.approved), one_row(r.now), r.by_verdict);
    EXPECT_EQ(d.changed.size(), r.moved) << r.approved[1] << " -> " << r.now[1];
  }
}

// ---- as users run it -------------------------------------------------------

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A copy of the `ties` fixture: where is a largest number? `first` and `last`
// answer differently on ties, `head` is wrong, a checker decides, and a test
// marked invalid would make the checker fail.
struct Ties {
  // Must stay declared before `problem`, whose initial value is a path inside this folder.
  support::TempDir dir;
  std::string problem = dir.file("ties");

  // Works on a copy, so that tests can rewrite scripts and the manifest without touching the
  // fixture others use.
  Ties() { fs::copy(kFixtures + "/ties", problem, fs::copy_options::recursive); }

  support::RunResult crosscheck(std::vector<std::string> args) const {
    std::vector<std::string> all = {"--problems", dir.path(), "-j", "2"};
    all.insert(all.end(), args.begin(), args.end());
    return support::run("crosscheck", all);
  }
  // Replaces a script under its old name, which changes a program's answers while the manifest
  // stays as it was.
  void script(const std::string& name, const std::string& body) const {
    dir.write("ties/" + name, "#!/bin/sh\n" + body);
    chmod(dir.file("ties/" + name).c_str(), 0755);
  }
};

TEST(SeveralCorrectAnswers, RunMeetsItsExpectationsAndNeverJudgesTheInvalidTest) {
  Ties ties;
  auto r = ties.crosscheck({"run", "ties"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "expectations: all 3 met\n")) << r.out;
  // The invalid test would make the checker fail, so the absence of this message on both streams
  // shows that the checker was not asked about it.
  EXPECT_FALSE(has(r.out + r.err, "checker failed")) << r.out << r.err;
  // Only the test where head is rejected separates; first and last always agree.
  EXPECT_TRUE(has(r.out, "separating tests:\n  #3 ")) << r.out;
  EXPECT_FALSE(has(r.out, "  #1 input")) << r.out;
  EXPECT_TRUE(has(r.out, "first      5  ")) << r.out;
  EXPECT_TRUE(has(r.out, "last 5/5  head 4/5")) << r.out;

  auto json = ties.crosscheck({"--json", "run", "ties"});
  EXPECT_TRUE(has(json.out, "\"verdict\": \"wrong_answer\"")) << json.out;
  EXPECT_TRUE(has(json.out, "\"verdict\": null")) << json.out;  // the invalid test
}

TEST(SeveralCorrectAnswers, StressFindsTheWrongOneOnlyAndApprovalsIgnoreTieBreaks) {
  Ties ties;
  // The two programs answer differently on ties, but the checker accepts both, so fifteen runs
  // must end without a finding. Comparing bytes would report the first tie.
  auto right = ties.crosscheck({"stress", "ties", "--between", "first,last", "--runs", "15"});
  EXPECT_EQ(right.status, 0) << right.out << right.err;
  auto wrong = ties.crosscheck({"stress", "ties", "--between", "first,head", "--runs", "30"});
  EXPECT_EQ(wrong.status, 1) << wrong.out << wrong.err;
  EXPECT_TRUE(has(wrong.out, "the checker rejected the answer of head")) << wrong.out;

  // The approval has to be recorded before the scripts change, as the later runs are compared with
  // it. Without it the test has no meaning, hence ASSERT.
  ASSERT_EQ(ties.crosscheck({"approve", "ties"}).status, 0);
  // last now breaks ties like first: every answer moves, no verdict does.
  ties.script("last.sh", "awk 'NR == 2 { best = 1; for (i = 2; i <= NF; i++) if ($i > $best) best = i; print best }'\n");
  // The new script moves on only for a strictly larger value: for 2 9 9 1 it prints 2, the first
  // of the two nines. That answer is as correct as the former one, so the run stays green.
  auto again = ties.crosscheck({"run", "ties"});
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_TRUE(has(again.out, "approved: no change")) << again.out;
  // head turning right is a move.
  ties.script("head.sh", "awk 'NR == 2 { best = 1; for (i = 2; i <= NF; i++) if ($i > $best) best = i; print best }'\n");
  auto moved = ties.crosscheck({"run", "ties"});
  // The approval holds a rejection for head, so even a change for the better has to be reported
  // until the setter approves it.
  EXPECT_EQ(moved.status, 1) << moved.out << moved.err;
  EXPECT_TRUE(has(moved.out, "head C:WA -> A:ok")) << moved.out;
}

// Each row misspells one name in a fresh copy of the problem. The line numbers in the messages are
// those of the fixture's manifest, so adding a line near its top changes them here.
TEST(ManifestErrors, AnUnknownNameStopsTheProblemBeforeAnythingRuns) {
  struct Row {
    std::string from, to, message;
  };
  const Row rows[] = {
      {"main first", "main frist", "manifest:9: main program 'frist' is not among the programs; did you mean 'first'?"},
      {"expect head wrong", "expect haed wrong", "manifest:13: 'expect' names 'haed', which is not among the programs; did you mean 'head'?"},
      {"checker check", "checker chek", "manifest:10: unknown checker 'chek'"},
      {"validator validate", "validator validat", "manifest:11: unknown validator 'validat'"},
  };
  for (const Row& row : rows) {
    Ties ties;
    std::string manifest = ties.dir.read("ties/manifest");
    // Replaces the first occurrence. If the fixture no longer has the text, replace throws for a
    // position past the end, so a row cannot pass without its misspelling.
    manifest.replace(manifest.find(row.from), row.from.size(), row.to);
    ties.dir.write("ties/manifest", manifest);
    // A program that leaves a mark when it runs.
    ties.script("first.sh", "touch ran\n");
    auto r = ties.crosscheck({"run", "ties"});
    EXPECT_EQ(r.status, 2) << row.to;
    EXPECT_TRUE(has(r.err, row.message)) << r.err;
    EXPECT_FALSE(has(r.err, "checker failed")) << r.err;
    // The first program would create this file, so its absence shows that the mistake was found
    // before any program started.
    EXPECT_FALSE(fs::exists(ties.dir.file("ties/ran"))) << row.to;
  }
}

// Renames head to tail in the manifest after approving, which leaves the approved file with a name
// that nothing declares.
TEST(ApprovedFile, NamingAProgramTheManifestNoLongerHasIsStale) {
  Ties ties;
  ASSERT_EQ(ties.crosscheck({"approve", "ties"}).status, 0);
  std::string manifest = ties.dir.read("ties/manifest");
  // Both lines have to change together, or the `expect` line would name an unknown program and
  // stop the run with status 2. The last four letters are cut off and replaced: "expect head"
  // becomes "expect tail".
  for (std::string from : {"program head", "expect head"})
    manifest.replace(manifest.find(from), from.size(), from.substr(0, from.size() - 4) + "tail");
  ties.dir.write("ties/manifest", manifest);
  auto r = ties.crosscheck({"run", "ties"});
  // Status 1 and not 2: outdated approvals are a finding about a problem that ran, not an error
  // that stops it.
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.out, ": stale: names programs the manifest no longer has (head): run approve\n")) << r.out;
  EXPECT_TRUE(has(r.out, " 3  input 4\\n2 9 9 1")) << r.out;  // the matrix is still shown
}

TEST(Python, ASyntaxErrorIsACompileErrorShownOnceAndNeverAdvised) {
  Ties ties;
  ties.dir.write("ties/broken.py", "import sys\n\nprint(1 +\n");
  std::string manifest = ties.dir.read("ties/manifest");
  // The program is declared ahead of the main line, and its expectation goes to the end of the
  // manifest, so the lines between keep their order.
  manifest.insert(manifest.find("main first"), "program broken broken.py\n");
  ties.dir.write("ties/manifest", manifest + "expect broken accepted\n");
  auto r = ties.crosscheck({"run", "ties"});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  const std::string message = "program 'broken' does not compile: " + ties.dir.file("ties/broken.py") + ":3: ";
  EXPECT_TRUE(has(r.err, message)) << r.err;
  // The first and the last place of the message are the same, so it appears once although the
  // program is skipped in several tests.
  EXPECT_EQ(r.err.find(message), r.err.rfind(message)) << r.err;
  EXPECT_TRUE(has(r.out, "broken: expected accepted, but it does not compile")) << r.out;
  EXPECT_TRUE(has(r.out, "  CE\n")) << r.out;
  // Cuts out the advice line up to its line break, since the name may well appear elsewhere in the
  // output. If there were no advice, substr would throw, so the line itself is required too.
  const std::size_t advice = r.out.find("time limit advice");
  EXPECT_FALSE(has(r.out.substr(advice, r.out.find('\n', advice) - advice), "broken")) << r.out;
  // A program that never ran separates nothing.
  EXPECT_TRUE(has(r.out, "separating tests:\n  #3 ")) << r.out;
}

}  // namespace

namespace {

// The line has 40 characters, and "gen gen" with the 29 digits already takes 37, so the break
// falls after the first 7. The other 32 fit on the next line.
TEST(Table, ALongManifestLineWrapsAndKeepsItsSeedAndSize) {
  Ties ties;
  const std::string line = "gen gen 12345678901234567890123456789 30";
  ties.dir.write("ties/manifest", ties.dir.read("ties/manifest") + line + "\n");
  auto r = ties.crosscheck({"run", "ties"});
  // The fixture's checks must still pass with this sixth test, so the programs answer it as they
  // answer the others.
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Broken at a blank within the 34 characters of the test column, the rest
  // on the next line under it: the seed is never cut.
  EXPECT_TRUE(has(r.out, " 6  " + std::string("gen gen") + std::string(34 - 7, ' ') + "  valid ")) << r.out;
  EXPECT_TRUE(has(r.out, "\n    12345678901234567890123456789 30\n")) << r.out;
}

}  // namespace
