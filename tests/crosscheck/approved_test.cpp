// Approved matrices: the outcome class of a run (with the near-limit rule),
// reading and writing the approved file, the comparison, and the commands
// `crosscheck approve` and `crosscheck run` on temporary copies of small
// problems whose programs are shell scripts.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "comparing/approval.h"
#include "comparing/approved_file.h"
#include "support/run_program.h"

namespace {

using namespace crosscheck;
using Row = std::vector<std::string>;

// ---- outcome class of a run ------------------------------------------------

struct RunCase {
  const char* what;
  End end;
  // The exit status for an Exited end, the signal number for a Signaled one; the limit cases leave
  // it 0.
  int code;
  double seconds;  // of a 2 s limit
  // The label handed to outcome_class. It can already carry the "~" mark or name an abnormal end,
  // and both must come through unchanged.
  std::string label;
  std::string expected;
};

// Builds a run without starting a process. The skip, check, answer and progress fields keep their
// defaults, so a test that needs one sets it afterwards.
ProgramRun synthesized(End end, int code, double seconds) {
  ProgramRun r;
  r.program = "p";
  r.result.end = end;
  r.result.code = code;
  r.result.seconds = seconds;
  return r;
}

// The "|TL" mark needs more than half the limit: of 2 s, 1.0 s gives plain "B" while 1.2 s turns
// "A~" into "A~|TL". Non-zero exits and signals take the mark too, but TL and OL already name a
// limit and stay bare.
TEST(OutcomeClass, LabelAndNearLimitMark) {
  const RunCase cases[] = {
      {"fast answer", End::Exited, 0, 0.4, "A", "A"},
      {"exactly half the limit", End::Exited, 0, 1.0, "B", "B"},
      {"slow answer", End::Exited, 0, 1.2, "A~", "A~|TL"},
      {"slow non-zero exit", End::Exited, 2, 1.9, "exit2", "exit2|TL"},
      {"slow assertion", End::Signaled, SIGABRT, 1.5, "ABRT", "ABRT|TL"},
      {"fast assertion", End::Signaled, SIGABRT, 0.1, "ABRT", "ABRT"},
      {"stopped at the limit", End::TimeLimit, 0, 2.0, "TL", "TL"},
      {"output limit, however slow", End::OutputLimit, 0, 1.5, "OL", "OL"},
  };
  for (const auto& c : cases) {
    ProgramRun r = synthesized(c.end, c.code, c.seconds);
    EXPECT_EQ(outcome_class(r, c.label, strategy_of(RunMode::Stdin), 2.0), c.expected) << c.what;
  }
  // A skipped run has no time to judge, so its "-" passes through and the near-limit test is
  // false.
  ProgramRun skipped;
  skipped.skip = Skip::NotSelected;
  EXPECT_EQ(outcome_class(skipped, "-", strategy_of(RunMode::Stdin), 2.0), "-");
  EXPECT_FALSE(near_time_limit(skipped, 2.0));
}

// Notes follow the label after a colon, and the near-limit mark comes last, as in "B:WA|TL". For a
// map run the note is the answer, a slash and the number of progress entries.
TEST(OutcomeClass, CarriesTheCheckerVerdictAndTheMapNote) {
  ProgramRun judged = synthesized(End::Exited, 0, 0.1);
  // The verdict is absent by default and has to be filled in before its fields are set through the
  // arrow.
  judged.check = CheckVerdict{};
  judged.check->accepted = true;
  EXPECT_EQ(outcome_class(judged, "A", strategy_of(RunMode::Stdin), 2.0), "A:ok");
  judged.check->accepted = false;
  // A rejection counts as WA here because the checker itself ended normally with exit code 1.
  judged.check->run.end = End::Exited;
  judged.check->run.code = 1;
  EXPECT_EQ(outcome_class(judged, "B", strategy_of(RunMode::Stdin), 2.0), "B:WA");
  // Only the time changes: 1.5 s is above half of 2 s, so the same verdict gains "|TL" behind it.
  judged.result.seconds = 1.5;
  EXPECT_EQ(outcome_class(judged, "B", strategy_of(RunMode::Stdin), 2.0), "B:WA|TL");

  ProgramRun mapped = synthesized(End::Exited, 0, 0.1);
  // The final newline is dropped from the note, and the two progress entries give the "/2".
  mapped.answer = "No\n";
  mapped.progress = {"Census: OK", "Ring: OK"};
  EXPECT_EQ(outcome_class(mapped, "A", strategy_of(RunMode::Map), 2.0), "A:No/2");
  mapped.answer = "a|b\n";  // a cell stays one word without a bare '|'
  EXPECT_EQ(outcome_class(mapped, "B", strategy_of(RunMode::Map), 2.0), "B:a\\x7Cb/2");
  // A blank inside the answer is written as "\s", since cells are separated by blanks in the
  // approved file and "o k" would be read as two.
  mapped.answer = "o k";
  EXPECT_EQ(outcome_class(mapped, "C", strategy_of(RunMode::Map), 2.0), "C:o\\sk/2");
}

// ---- the file --------------------------------------------------------------

TEST(ApprovedFileText, WritesFixedColumnsAndReadsThemBack) {
  ApprovedFile file;
  file.programs = {"tableau1", "p"};
  // The last member of a test is its position in the file, 0 for one not read from a file. The
  // second test's text holds a double blank and a backslash sequence, both of which must survive
  // the round trip unchanged.
  file.tests = {{"input 1 2", {"A:ok|TL", "ABRT"}, 0}, {"[-p] input  x\\s", {"TL", "-"}, 0}};
  std::string text = format_approved(file, "tableau");
  EXPECT_EQ(text.substr(0, 2), "# ");
  EXPECT_NE(text.find("\n#   crosscheck approve tableau\nprograms"), std::string::npos) << text;
  // Cuts off the comment heading. This works as long as the heading does not itself contain the
  // word "programs", because find returns the first occurrence.
  std::string body = text.substr(text.find("programs"));
  // The first column is 9 wide, one more than "tableau1". The second is 8 wide although "p" and
  // "ABRT" are shorter, so short names do not make the columns narrower than that. The test's text
  // comes last and may contain blanks.
  EXPECT_EQ(body,
            "programs tableau1 p\n"
            "A:ok|TL  ABRT    input 1 2\n"
            "TL       -       [-p] input  x\\s\n");

  // "F" stands in for the file name that diagnostics would show.
  auto back = parse_approved(text, "F");
  ASSERT_TRUE(back) << back.diagnostic().message;
  EXPECT_EQ(back->programs, file.programs);
  // Fatal, because the loop below indexes both tests.
  ASSERT_EQ(back->tests.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(back->tests[i].text, file.tests[i].text);
    EXPECT_EQ(back->tests[i].cells, file.tests[i].cells);
  }
  EXPECT_EQ(back->tests[1].line, 9);  // six comment lines, then programs
}

// Compares the whole diagnostic, position included. Comments and blank lines count towards the
// position: a second 'programs' after an empty line is reported at F:3.
TEST(ApprovedFileText, MalformedLinesAreNamedByFileAndLine) {
  // The number of programs decides how many words are read as outcomes. With p and q, "A input 2"
  // gives A to p, and "input" lands in q's place and is refused. "exit" is refused as well, while
  // "exit2" with its status is accepted.
  const std::pair<const char*, const char*> cases[] = {
      {"", "F:1: no 'programs' line"},
      {"# only a comment\nA input 1\n", "F:2: expected 'programs NAME...' before the first test"},
      {"programs p q\nA B input 1\nA input 2\n",
       "F:3: 'input' is not an outcome (expected 2 outcomes, then the test's manifest line)"},
      {"programs p q\nA exit2|TL input 1\nTL:ok exit input 2\n",
       "F:3: 'exit' is not an outcome (expected 2 outcomes, then the test's manifest line)"},
      {"programs p q\nA B\n", "F:2: expected 2 outcomes, then the test's manifest line"},
      {"programs p\n\nprograms q\n", "F:3: a second 'programs' line"},
      {"programs\n", "F:1: 'programs' names no program"},
      {"programs p\nA|T input 1\n", "F:2: 'A|T' is not an outcome ('|' only as '|TL' at the end)"},
      {"programs p\n:ok input 1\n", "F:2: ':ok' is not an outcome (expected 1 outcome, then the test's manifest line)"},
  };
  for (const auto& [text, expected] : cases) {
    auto parsed = parse_approved(text, "F");
    // Fatal, since a text that parsed has no diagnostic to read.
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(diagnostic_text(parsed.diagnostic()), expected) << text;
  }
}

// ---- the comparison --------------------------------------------------------

ApprovedFile one_test(const Row& cells) {
  // The programs are always p and q, so the caller must pass exactly two cells, p's first.
  ApprovedFile f;
  f.programs = {"p", "q"};
  f.tests = {{"input 1", cells, 0}};
  return f;
}

// Lists the moved cells as "program approved->now". Both sides hold the same single test, so
// nothing can be added or removed and looking at changed is enough.
std::vector<std::string> changed_programs(const Row& approved, const Row& now) {
  std::vector<std::string> moved;
  for (const auto& c : compare_approved(one_test(approved), one_test(now)).changed)
    moved.push_back(c.program + " " + c.approved + "->" + c.now);
  return moved;
}

// "A|TL" matches both "A" and "TL", whichever side it stands on, but plain "A" and "TL" differ.
// Letters are compared by grouping, not by name: when p goes from "A|TL" to "TL", q's "B" becomes
// the first letter left and is written "A", which is no move. If p ends in SEGV instead, p has
// moved for certain and q's new letter is reported too.
TEST(Comparison, NearLimitRuleAndStrictOtherwise) {
  using Moved = std::vector<std::string>;
  const struct {
    const char* what;
    Row approved, now;
    // Empty when the two rows must count as equal.
    Moved moved;
  } cases[] = {
      {"same", {"A", "B"}, {"A", "B"}, {}},
      {"A|TL matches TL", {"A|TL", "A"}, {"TL", "A"}, {}},
      {"A|TL matches A", {"A|TL", "B"}, {"A", "B"}, {}},
      {"A matches A near the limit", {"A", "B"}, {"A|TL", "B"}, {}},
      {"TL matches a run near the limit", {"TL", "A"}, {"A|TL", "A"}, {}},
      {"TL matches TL", {"TL", "A"}, {"TL", "A"}, {}},
      {"an abnormal end near the limit", {"ABRT|TL", "A"}, {"TL", "A"}, {}},
      {"letters renamed after TL", {"A|TL", "B"}, {"TL", "A"}, {}},
      {"letters renamed before TL", {"TL", "A:ok"}, {"A:ok|TL", "B:ok"}, {}},
      {"A then TL", {"A", "A"}, {"TL", "A"}, {"p A->TL"}},
      {"TL then a fast answer", {"TL", "A"}, {"A", "A"}, {"p TL->A"}},
      {"near the limit, another answer", {"A|TL", "A"}, {"A|TL", "B"}, {"q A->B"}},
      {"changed answer", {"A", "A"}, {"A", "B"}, {"q A->B"}},
      {"white space only now", {"A", "A"}, {"A", "A~"}, {"q A->A~"}},
      {"checker verdict", {"A:ok", "A:ok"}, {"A:ok", "B:WA"}, {"q A:ok->B:WA"}},
      {"map note", {"A:No/2", "A:No/2"}, {"A:No/3", "A:No/3"}, {"p A:No/2->A:No/3", "q A:No/2->A:No/3"}},
      {"new abnormal end moves the letters", {"A", "B"}, {"SEGV", "A"}, {"p A->SEGV", "q B->A"}},
  };
  for (const auto& c : cases) EXPECT_EQ(changed_programs(c.approved, c.now), c.moved) << c.what;
}

// Letters are handed out again from A in order of first appearance, and the "~" variants are
// renumbered within each letter.
TEST(Comparison, RelettersInOrderOfAppearance) {
  // B appears first and becomes A, so "B:ok" becomes "A:ok" with its note kept. "A~" is the first
  // cell of the second group and becomes plain "B"; the later "A" differs from it in white space
  // and becomes "B~". "C~3" is alone in its group and loses its variant mark but keeps "|TL".
  EXPECT_EQ(reletter({"B", "TL", "A~", "B:ok", "A", "C~3|TL"}),
            (Row{"A", "TL", "B", "A:ok", "B~", "C|TL"}));
  // Words that are not group letters stay as they are, even ABRT, which begins with one.
  EXPECT_EQ(reletter({"ABRT", "TL", "OL", "exit2", "-", "n/a"}),
            (Row{"ABRT", "TL", "OL", "exit2", "-", "n/a"}));
}

// Equal manifest lines are told apart by occurrence. "input 1" is approved twice and present once
// now: the first occurrence is compared, the second is reported as removed. The order of the tests
// does not matter.
TEST(Comparison, TestsMatchByManifestLineAndOccurrence) {
  ApprovedFile approved, now;
  approved.programs = now.programs = {"p"};
  approved.tests = {{"input 1", {"A"}, 2}, {"input 2", {"A"}, 3}, {"input 1", {"A"}, 4}};
  now.tests = {{"input 2", {"A"}, 0}, {"input 1", {"ABRT"}, 0}, {"input 3", {"A"}, 0}};
  ApprovalDiff d = compare_approved(approved, now);
  // Tests are numbered from 1 in the order of the present run, so 3 is "input 3" and the changed
  // test 2 is "input 1".
  EXPECT_EQ(d.added, std::vector<int>{3});
  EXPECT_EQ(d.removed, std::vector<std::string>{"input 1"});
  ASSERT_EQ(d.changed.size(), 1u);
  EXPECT_EQ(d.changed[0].test, 2);
  EXPECT_EQ(d.changed[0].approved, "A");
  EXPECT_EQ(d.changed[0].now, "ABRT");
  // One row per present test, in present order; the added test has an empty row.
  EXPECT_EQ(d.approved_cells, (std::vector<Row>{{"A"}, {"A"}, {}}));
}

// q moves from the second column to the first and is not reported: without p its approved "B" is
// the only letter left and compares as "A". The new program r and the vanished p each show an
// empty side.
TEST(Comparison, ProgramsMatchByName) {
  ApprovedFile approved = one_test({"A", "B"});
  ApprovedFile now;
  now.programs = {"q", "r"};
  now.tests = {{"input 1", {"A", "A"}, 0}};
  ApprovalDiff d = compare_approved(approved, now);
  std::vector<std::string> moved;
  for (const auto& c : d.changed) moved.push_back(c.program + " '" + c.approved + "'->'" + c.now + "'");
  // Present programs are reported first, then those that are gone.
  EXPECT_EQ(moved, (std::vector<std::string>{"r ''->'A'", "p 'A'->''"}));
  // The approved cells keep the letters of the file, "B" here and not the relettered "A", in the
  // order of the present programs.
  EXPECT_EQ(d.approved_cells, (std::vector<Row>{{"B", ""}}));
}

// ---- the commands ----------------------------------------------------------

const std::string kBin = std::string(FIXTURE_DIR) + "/bin";

// A problem "mine" in a temporary problems folder: cat.sh against ./mine.sh,
// which the tests rewrite as an author changes a solver.
class ApproveCommand : public ::testing::Test {
 protected:
  // Both programs copy their input, so the starting state is group A in each cell.
  void SetUp() override {
    write("mine/manifest", "programs cat.sh ./mine.sh\ninput 3\ninput 9\n");
    write_script("mine/mine.sh", "exec cat");
  }

  // Names include a problem folder such as "other/", which may not exist yet.
  void write(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(tmp_.file(name)).parent_path());
    tmp_.write(name, text);
  }
  // Writing alone gives no execute permission, so it is set after each write; without it the
  // script could not be started as a program.
  void write_script(const std::string& name, const std::string& body) {
    write(name, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(tmp_.file(name), std::filesystem::perms::owner_all);
  }
  std::string path(const std::string& name) const { return tmp_.file(name); }
  std::string read(const std::string& name) const { return tmp_.read(name); }

  support::RunResult crosscheck(std::vector<std::string> args) {
    std::vector<std::string> all = {"--problems", tmp_.path(), "--bin", kBin, "-j", "2"};
    all.insert(all.end(), args.begin(), args.end());
    return support::run("crosscheck", all);
  }

  // Expects "(new)", so it must come before anything else has written the approved file. A fatal
  // failure here returns from this helper only, not from the calling test.
  void approve_mine() {
    auto r = crosscheck({"approve", "mine"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out, "mine: approved 2 tests, 2 programs in " + path("mine/approved") + " (new)\n");
  }

  static bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }

 private:
  // Each test gets its own fixture object and so its own folder; an approval made in one test is
  // not seen by another.
  support::TempDir tmp_;
};

TEST_F(ApproveCommand, WritesTheApprovedFileAndAnUnchangedRunExitsZero) {
  approve_mine();
  std::string file = read("mine/approved");
  // The columns are 8 and 10 wide: "cat.sh" stays at the smallest width, "./mine.sh" has 9
  // characters and one blank.
  EXPECT_EQ(file.substr(file.find("programs")),
            "programs cat.sh ./mine.sh\n"
            "A       A         input 3\n"
            "A       A         input 9\n");
  auto r = crosscheck({"run", "mine"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "\napproved: no change (" + path("mine/approved") + ")\n")) << r.out;
  EXPECT_EQ(r.err, "");

  auto again = crosscheck({"approve"});  // all problems of the folder
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "mine: approved 2 tests, 2 programs in " + path("mine/approved") + " (unchanged)\n");
}

// The approval is made once and each case is compared with it. In the first case the script still
// prints 3 for 3 but prints 5 for 9, so only the second test moves.
TEST_F(ApproveCommand, RunReportsEveryKindOfMoveAndExitsOne) {
  approve_mine();
  const std::string approved = path("mine/approved");
  const struct {
    const char* what;
    const char* script;   // new body of mine.sh
    const char* manifest; // new manifest
    std::string report;   // the lines after the heading
  } cases[] = {
      {"changed answer", "read n; if [ $n -gt 5 ]; then echo 5; else echo $n; fi", nullptr,
       "  #2 input 9: ./mine.sh A -> B\n"},
      {"new abnormal end", "kill -ABRT $$", nullptr,
       "  #1 input 3: ./mine.sh A -> ABRT\n  #2 input 9: ./mine.sh A -> ABRT\n"},
      {"test added", "exec cat", "programs cat.sh ./mine.sh\ninput 3\ninput 9\ninput 4\n",
       "  #3 input 4: added\n"},
      {"test removed", "exec cat", "programs cat.sh ./mine.sh\ninput 9\n", "  removed: input 3\n"},
  };
  for (const auto& c : cases) {
    write_script("mine/mine.sh", c.script);
    // A case without a manifest puts the starting one back, which undoes the change of an earlier
    // case.
    write("mine/manifest", c.manifest ? c.manifest : "programs cat.sh ./mine.sh\ninput 3\ninput 9\n");
    auto r = crosscheck({"run", "mine"});
    EXPECT_EQ(r.status, 1) << c.what << "\n" << r.err;
    // The heading in front and the empty line behind enclose the report, so an extra or missing
    // entry fails the search.
    EXPECT_TRUE(has(r.out, "\nchanged since approval (" + approved + "):\n" + c.report + "\n"))
        << c.what << "\n" << r.out;
  }
}

TEST_F(ApproveCommand, ChangedCellsAreMarkedInTheTableAndInJson) {
  approve_mine();
  write_script("mine/mine.sh", "read n; if [ $n -gt 5 ]; then echo 5; else echo $n; fi");
  auto table = crosscheck({"run", "mine"});
  EXPECT_EQ(table.status, 1);
  EXPECT_TRUE(has(table.out, "  B* ")) << table.out;
  // The first test did not move, so no A may carry the mark.
  EXPECT_FALSE(has(table.out, "A* ")) << table.out;

  auto r = crosscheck({"--json", "run", "mine"});
  EXPECT_EQ(r.status, 1);
  auto doc = nlohmann::json::parse(r.out);
  // A move is not an error: "ok" stays true, and the exit status 1 goes with "moved".
  EXPECT_TRUE(doc["moved"]);
  EXPECT_TRUE(doc["ok"]);
  const auto& p = doc["problems"][0];
  EXPECT_EQ(p["approved"]["file"], path("mine/approved"));
  EXPECT_TRUE(p["approved"]["moved"]);
  // "test" counts from 1, while the arrays read below count from 0: test 2 is tests[1].
  EXPECT_EQ(p["approved"]["changed"], nlohmann::json::parse(R"([{"test": 2, "text": "input 9",
      "program": "./mine.sh", "approved": "A", "now": "B"}])"));
  EXPECT_EQ(p["approved"]["added"], nlohmann::json::array());
  EXPECT_EQ(p["approved"]["error"], nullptr);
  const auto& run = p["tests"][1]["runs"][1];
  EXPECT_EQ(run["approved"], "A");
  EXPECT_TRUE(run["changed"]);
  EXPECT_FALSE(p["tests"][0]["runs"][1]["changed"]);
}

TEST_F(ApproveCommand, MalformedFileIsAnErrorAndTheRestStillRuns) {
  approve_mine();
  write("other/manifest", "programs cat.sh\ninput 1\n");
  // One outcome for two programs, so "input" is read as the second one.
  write("mine/approved", "# hand-edited\nprograms cat.sh ./mine.sh\nA input 3\n");
  auto r = crosscheck({"run", "mine", "other"});
  EXPECT_EQ(r.status, 2);
  const std::string message = path("mine/approved") +
                              ":3: 'input' is not an outcome (expected 2 outcomes, then the test's manifest line)";
  // Exact comparison: the message appears once and nothing else is on standard error. The report
  // repeats it, and the other problem is still shown.
  EXPECT_EQ(r.err, "crosscheck: " + message + "\n");
  EXPECT_TRUE(has(r.out, "approved outcomes not compared: " + message + "\n")) << r.out;
  EXPECT_TRUE(has(r.out, "== other: 1 program, 1 test")) << r.out;
}

// With a move and an error in the same run the exit status is 2, not 1. Approving a problem with
// an error is refused and must leave its earlier file as it was.
TEST_F(ApproveCommand, ErrorsWinAndKeepTheOldFile) {
  approve_mine();
  write_script("mine/mine.sh", "kill -ABRT $$");  // a move...
  write("broken/manifest", "programs cat.sh nobody\ninput 1\n");  // ...and an error
  auto r = crosscheck({"run", "mine", "broken"});
  EXPECT_EQ(r.status, 2) << r.out;

  std::string before = read("mine/approved");
  write("mine/manifest", "programs cat.sh nobody\ninput 3\n");
  auto a = crosscheck({"approve", "mine"});
  EXPECT_EQ(a.status, 2);
  EXPECT_EQ(a.out, "");
  EXPECT_TRUE(has(a.err, "crosscheck: mine: not approved (1 error)\n")) << a.err;
  EXPECT_EQ(read("mine/approved"), before);
  // This problem was only run, and running does not create an approved file.
  EXPECT_FALSE(std::filesystem::exists(path("broken/approved")));
}

// "input 3" goes from A to ABRT, the one changed cell. "input 4" is added, and its own ABRT is not
// counted as a change; "input 9" is removed.
TEST_F(ApproveCommand, ApproveReportsWhatItChanged) {
  approve_mine();
  write_script("mine/mine.sh", "kill -ABRT $$");
  write("mine/manifest", "programs cat.sh ./mine.sh\ninput 3\ninput 4\n");
  auto r = crosscheck({"approve", "mine"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "mine: approved 2 tests, 2 programs in " + path("mine/approved") +
                       " (since the last approval: 1 cell changed, 1 test added, 1 removed)\n");
  // The new outcomes are now the approved ones, so the same failing script counts as no change.
  EXPECT_EQ(crosscheck({"run", "mine"}).status, 0);
}

}  // namespace
