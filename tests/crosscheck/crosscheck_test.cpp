// crosscheck as users run it: fixture problems whose programs are small
// shell scripts (agreeing, disagreeing, white space only, a time limit, an
// abnormal end, a checker, map mode, a broken manifest), the stress search,
// and one end-to-end run over the real primes and radix problems.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

using nlohmann::json;

const std::string kFixtures = FIXTURE_DIR;

support::RunResult crosscheck(std::vector<std::string> args) {
  std::vector<std::string> all = {"--problems", kFixtures, "--bin", kFixtures + "/bin", "-j", "2"};
  all.insert(all.end(), args.begin(), args.end());
  return support::run("crosscheck", all);
}

// Runs `crosscheck --json run PROBLEM...` on fixtures; the document.
json run_json(std::vector<std::string> problems, int expected_status = 0) {
  std::vector<std::string> args = {"--json", "run"};
  args.insert(args.end(), problems.begin(), problems.end());
  auto r = crosscheck(args);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, expected_status) << r.err;
  return json::parse(r.out);
}

const json& problem(const json& doc, const std::string& name) {
  for (const auto& p : doc["problems"])
    if (p["name"] == name) return p;
  throw std::runtime_error("no problem " + name);
}

const json& test_by_text(const json& p, const std::string& text) {
  for (const auto& t : p["tests"])
    if (t["text"] == text) return t;
  throw std::runtime_error("no test " + text);
}

std::vector<std::string> groups(const json& test) {
  std::vector<std::string> g;
  for (const auto& r : test["runs"]) g.push_back(r["group"]);
  return g;
}

using Groups = std::vector<std::string>;

TEST(Crosscheck, AgreeingProgramsShareOneGroup) {
  json p = problem(run_json({"echo"}), "echo");
  ASSERT_EQ(p["tests"].size(), 3u);
  for (const auto& t : p["tests"]) {
    EXPECT_EQ(groups(t), (Groups{"A", "A"})) << t["text"];
    EXPECT_FALSE(t["separates"]);
  }
  EXPECT_EQ(test_by_text(p, "gen numbers.sh 3")["runs"][0]["answer"], "1\n2\n3\n");
  EXPECT_EQ(test_by_text(p, "bytes a\\sb\\xE9")["runs"][1]["answer_size"], 4);  // "a b" and 0xE9
  EXPECT_EQ(p["summary"][0]["agreement"]["cat2.sh"]["exact"], 3);
  EXPECT_TRUE(p["separating"].empty());
}

TEST(Crosscheck, DisagreeingPairIsListedAsSeparating) {
  json p = problem(run_json({"split"}), "split");
  EXPECT_EQ(groups(p["tests"][0]), (Groups{"A", "A"}));
  const json& t = p["tests"][1];
  EXPECT_EQ(groups(t), (Groups{"A", "B"}));
  EXPECT_EQ(t["runs"][0]["answer"], "9\n");
  EXPECT_EQ(t["runs"][1]["answer"], "5\n");
  EXPECT_EQ(p["separating"], json::array({2}));
  const json& a = p["summary"][0]["agreement"]["capped.sh"];
  EXPECT_EQ(a["exact"], 1);
  EXPECT_EQ(a["both_ran"], 2);
}

TEST(Crosscheck, WhiteSpaceOnlyDifferenceIsItsOwnKindOfAgreement) {
  json p = problem(run_json({"spaces"}), "spaces");
  const json& t = p["tests"][0];
  EXPECT_EQ(groups(t), (Groups{"A", "A~"}));
  EXPECT_TRUE(t["separates"]);
  EXPECT_TRUE(t["white_space_only"]);
  EXPECT_EQ(p["summary"][0]["agreement"]["trailing.sh"]["white_space"], 1);
  EXPECT_EQ(p["summary"][0]["agreement"]["trailing.sh"]["exact"], 0);
}

TEST(Crosscheck, CpuTimeLimitStopsABusyLoopAndTheWallStopASleeper) {
  // The manifest's limit is 0.5 s of CPU time; --tl overrides it. The wall
  // clock stops a run at three times the limit.
  auto r = crosscheck({"--tl", "0.3", "--json", "run", "slow"});
  ASSERT_EQ(r.status, 0) << r.err;
  json p = problem(json::parse(r.out), "slow");
  const json& sleepy = p["tests"][0]["runs"][1];
  EXPECT_EQ(sleepy["group"], "WALL");
  EXPECT_EQ(sleepy["end"], "WALL");
  EXPECT_LT(sleepy["seconds"].get<double>(), 0.3);  // CPU time: it only slept
  EXPECT_GE(sleepy["wall_seconds"].get<double>(), 0.9);
  EXPECT_LT(sleepy["wall_seconds"].get<double>(), 5.0);
  // The spinner reaches 0.3 s of CPU time within 0.9 s on a quiet machine;
  // on a busy one the time it waits for a CPU is not held against it, so it
  // is TL all the same, only later.
  const json& spin = p["tests"][0]["runs"][2];
  double cpu = spin["seconds"], wall = spin["wall_seconds"];
  EXPECT_EQ(spin["group"], "TL");
  EXPECT_GE(cpu, 0.3);
  EXPECT_LT(wall, 60 * 0.3);
  EXPECT_EQ(p["time_limit"], 0.3);
}

TEST(Crosscheck, OverTheCpuLimitIsTlEvenWhenTheWallStopComesFirst) {
  // With a limit of 1 ms the wall clock stops the spinner at 3 ms, before
  // any look at its CPU time; the time it used is still over the limit.
  auto r = crosscheck({"--tl", "0.001", "--json", "run", "slow"});
  json p = problem(json::parse(r.out), "slow");
  const json& spin = p["tests"][0]["runs"][2];
  EXPECT_EQ(spin["group"], "TL") << spin;
  EXPECT_GT(spin["seconds"].get<double>(), 0.001);
}

TEST(Crosscheck, AnExpectationNotMetIsNamedWithItsEvidenceAndExitsOne) {
  auto r = crosscheck({"run", "expected"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("expectation not met:\n  capped.sh: expected accepted, wrong answer on #2\n"),
            std::string::npos) << r.out;
  json p = problem(run_json({"expected"}, 1), "expected");
  EXPECT_FALSE(p["expectations_met"]);
  EXPECT_EQ(p["expectations"][1]["evidence"], "expected accepted, wrong answer on #2");
}

TEST(Crosscheck, ScoresPerGroupAndAWrongExpectedScoreExitsOne) {
  json scored = problem(run_json({"scored"}), "scored");
  EXPECT_EQ(scored["scores"], (json{{"capped.py", 40}, {"full.py", 100}}));
  EXPECT_TRUE(scored["expectations_met"]);
  const json& capped = scored["group_scores"]["capped.py"];
  ASSERT_EQ(capped.size(), 2u);
  EXPECT_EQ(capped[1], (json{{"group", "large"}, {"score", 0}, {"worth", 60}, {"tests", 2},
                             {"accepted", 0}, {"passed", false}, {"blocked_by", nullptr}}));
  EXPECT_EQ(scored["tests"][0].count("test_group"), 0u);  // the sample
  EXPECT_EQ(scored["tests"][1]["test_group"], "small");

  auto r = crosscheck({"--color", "never", "run", "misscored"});
  EXPECT_EQ(r.status, 1) << r.err;
  for (const char* line :
       {"    group large: 60 points, pass-fail, requires small\n",
        "    score 40/100: small 40/40 (2/2 accepted), large 0/60 (0/2 accepted)\n",
        "expectation not met:\n  capped.sh: expected score 100, but it scored 40: small 40/40 (2/2 "
        "accepted), large 0/60 (0/2 accepted)\n",
        "slowest accepted run per group: small cat.sh "})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n---\n" << r.out;
}

TEST(Crosscheck, AbnormalEndShowsTheSignal) {
  json p = problem(run_json({"crash"}), "crash");
  const json& run = p["tests"][0]["runs"][1];
  EXPECT_EQ(run["group"], "ABRT");
  EXPECT_EQ(run["signal"], "SIGABRT");
  EXPECT_EQ(run["stderr"], "abort.sh: assertion failed\n");
  EXPECT_EQ(p["summary"][1]["abnormal"], json::parse(R"([{"test": 1, "end": "SIGABRT"}])"));
}

TEST(Crosscheck, CheckerJudgesEveryAnswer) {
  json p = problem(run_json({"judged"}), "judged");
  const json& t = p["tests"][1];
  EXPECT_TRUE(t["runs"][0]["checker"]["accepted"]);
  EXPECT_FALSE(t["runs"][1]["checker"]["accepted"]);
  EXPECT_EQ(t["runs"][1]["checker"]["comment"], "wrong answer differs from the test");
  EXPECT_EQ(p["summary"][1]["rejected"], json::array({2}));
}

TEST(Crosscheck, MapModeComparesMapOutAndKeepsTheProgressLines) {
  json p = problem(run_json({"mapped"}), "mapped");
  const json& small = p["tests"][1];
  EXPECT_EQ(groups(small), (Groups{"A", "B"}));
  EXPECT_EQ(small["runs"][0]["answer"], "No\n");
  EXPECT_EQ(small["runs"][1]["answer"], "Yes\n");
  const json& big = p["tests"][0];
  EXPECT_EQ(groups(big), (Groups{"A", "A"}));  // same verdict, different progress
  EXPECT_EQ(big["runs"][0]["progress"], json::array({"Read: OK", "Big: OK"}));
  EXPECT_EQ(big["runs"][1]["progress"], json::array({"Read: OK"}));
}

TEST(Crosscheck, BrokenManifestIsReportedAndTheRestStillRuns) {
  auto r = crosscheck({"--json", "run", "broken", "nosuch", "echo"});
  EXPECT_EQ(r.status, 2);
  const std::string manifest = kFixtures + "/broken/manifest";
  for (const std::string& expected : std::vector<std::string>{
           manifest + ":3: unknown verdict 'sometimes' (accepted, wrong, tl, ml, crash or fails)",
        manifest + ":5: generator './fails.sh' failed (exit 2): fails.sh: no such mode",
        manifest + ":6: generator './silent.sh' wrote no test",
        manifest + ":7: missing test file " + kFixtures + "/broken/no-such-file.in",
        manifest + ":8: '[...]' names 'nobody', which is not among the programs",
        manifest + ":9: unknown escape \\q", "unknown program 'missing_program'",
        "unknown problem 'nosuch'"})
    EXPECT_NE(r.err.find(expected), std::string::npos) << expected << "\n" << r.err;
  json doc = json::parse(r.out);
  EXPECT_FALSE(doc["ok"]);
  json p = problem(doc, "broken");
  // The good test and the two generators that failed; a missing test file is
  // a manifest error found on loading, and leaves the test set.
  ASSERT_EQ(p["tests"].size(), 3u);
  EXPECT_EQ(p["tests"][0]["runs"][0]["answer"], "1\n");
  EXPECT_EQ(p["tests"][0]["runs"][1]["skip"], "unavailable");
  EXPECT_EQ(problem(doc, "echo")["tests"].size(), 3u);
}

TEST(Crosscheck, AnUnknownStatementStopsItsProblemBeforeAnyRun) {
  // A misspelt statement may have been meant to change every verdict: the
  // problem runs nothing, instead of a matrix of spurious verdicts.
  auto r = crosscheck({"--json", "run", "misspelt", "echo"});
  EXPECT_EQ(r.status, 2);
  const std::string manifest = kFixtures + "/misspelt/manifest";
  EXPECT_NE(r.err.find("crosscheck: " + manifest + ":3: unknown statement 'inptu'"),
            std::string::npos) << r.err;
  json doc = json::parse(r.out);
  EXPECT_TRUE(problem(doc, "misspelt")["tests"].empty());
  EXPECT_FALSE(problem(doc, "echo")["tests"].empty());
  auto table = crosscheck({"run", "misspelt"});
  EXPECT_EQ(table.status, 2);
  EXPECT_NE(table.out.find("cannot run: " + manifest + ":3: unknown statement 'inptu'"), std::string::npos)
      << table.out;
  EXPECT_EQ(table.out.find("expected accepted"), std::string::npos) << table.out;
}

TEST(Crosscheck, LeavesNothingInTheTemporaryDirectory) {
  support::TempDir tmp;
  setenv("TMPDIR", tmp.path().c_str(), 1);
  auto r = crosscheck({"run", "echo", "broken", "mapped", "judged"});
  unsetenv("TMPDIR");
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

TEST(Crosscheck, TableShowsManifestLinesGroupsAndSeparatingTests) {
  auto r = crosscheck({"run", "split"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (std::string expected : std::vector<std::string>{"== split: 2 programs, 2 tests", "input 9", "cat.sh", "capped.sh",
                               "separating tests:", "#2 input 9", "\"5\\n\""})
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);  // no colour off a terminal
}

TEST(Crosscheck, StressFindsTheSmallestSeparatingTest) {
  // Sizes grow 1, 1, 2, 2, ...; capped.sh first differs at 6.
  auto r = crosscheck({"stress", "split", "--runs", "40", "--seed", "3"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find("found at run 11 (size 6"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("capped.sh (B"), std::string::npos) << r.out;
}

TEST(Crosscheck, StressWithoutDifferencesEndsWithStatusZero) {
  auto r = crosscheck({"stress", "random", "--runs", "12", "--between", "cat.sh,cat2.sh"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("no separating test in 12 runs"), std::string::npos) << r.out;
  EXPECT_EQ(crosscheck({"stress", "random", "--between", "cat.sh,nobody"}).status, 2);
}

// The real problems with the real programs, found beside crosscheck itself.
TEST(CrosscheckEndToEnd, PrimesAndRadixShowTheirDocumentedDifferences) {
  auto r = support::run("crosscheck", {"--problems", PROBLEMS_DIR, "--json", "run", "primes", "radix"});
  ASSERT_EQ(r.status, 0) << r.err;
  json doc = json::parse(r.out);
  json primes = problem(doc, "primes");
  EXPECT_EQ(groups(test_by_text(primes, "gen chance 100 possible 1")), (Groups{"A", "B", "A", "A"}));
  EXPECT_EQ(test_by_text(primes, "gen chance 100 possible 1")["runs"][0]["answer"], "20 119\n");
  EXPECT_EQ(groups(test_by_text(primes, "input 3 3")), (Groups{"A", "B", "C", "A"}));
  EXPECT_EQ(groups(test_by_text(primes, "input -5 -1")), (Groups{"A", "A", "B", "C"}));
  EXPECT_EQ(test_by_text(primes, "input -5 -1")["runs"][3]["answer"], "-1\n");
  EXPECT_EQ(groups(test_by_text(primes, "input 0 0")), (Groups{"A", "A", "A", "A"}));

  json radix = problem(doc, "radix");
  EXPECT_EQ(groups(test_by_text(radix, "input 0 3 5 3 2")), (Groups{"A", "A"}));
  const json& parted = test_by_text(radix, "input 2 1 2 1 6");
  EXPECT_EQ(parted["runs"][0]["answer"], "-1\n");
  EXPECT_EQ(parted["runs"][1]["answer"], "8\n");
  const json& clamped = test_by_text(radix, "input 0 1 3 1 99999999999");
  EXPECT_EQ(clamped["runs"][0]["answer"], "2147483647\n");
  EXPECT_EQ(clamped["runs"][1]["answer"], "-1\n");
  EXPECT_EQ(radix["separating"].size(), 5u);
}

}  // namespace

// The validator's verdict on every input, against the tests' marks: marks that
// agree (either order of mark and prefix), invalid tests still run by every
// program, and the three errors of a set: a marked test accepted, an unmarked
// one rejected, a validator that fails.
TEST(CrosscheckValidity, VerdictsAgreeingWithTheMarksRunAsUsual) {
  json p = problem(run_json({"marked"}), "marked");
  std::vector<std::string> labels;
  for (const auto& t : p["tests"]) labels.push_back(t["validity"]["label"]);
  EXPECT_EQ(labels, (std::vector<std::string>{"valid", "invalid", "invalid", "valid", "invalid", "valid"}));
  const json& zero = test_by_text(p, "input 0");
  EXPECT_EQ(zero["validity"]["marked_invalid"], true);
  EXPECT_EQ(zero["validity"]["verdict"], "invalid");
  EXPECT_EQ(zero["validity"]["message"], "line 1, col 1: '0' is not a positive number");
  EXPECT_EQ(groups(zero), (Groups{"A", "A"}));  // both programs still run it
  EXPECT_EQ(groups(test_by_text(p, "input -2")), (Groups{"A", "-"}));
  EXPECT_TRUE(p["errors"].empty());
}

TEST(CrosscheckValidity, MarksAgainstTheValidatorAreErrorsOfTheSet) {
  auto r = crosscheck({"run", "mismarked"});
  EXPECT_EQ(r.status, 2);
  const std::string m = "crosscheck: " + kFixtures + "/mismarked/manifest:";
  EXPECT_EQ(r.err,
            m + "6: validator 'positive.sh' accepts this test, which is marked 'invalid'\n" +
            m + "7: validator 'positive.sh' rejects this test, which is not marked 'invalid': "
                "line 1, col 1: '0' is not a positive number\n" +
            m + "8: validator 'positive.sh' failed (exit 3)\n");
  for (std::string row : {" 1  input 3                             valid     A",
                          " 2  input 5                             valid!    A",
                          " 3  input 0                             invalid!  A",
                          " 4  input crash                         FAIL      A"})
    EXPECT_NE(r.out.find(row), std::string::npos) << row << "\n" << r.out;
}
