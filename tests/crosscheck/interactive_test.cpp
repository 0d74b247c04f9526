// Interactive problems, run as users run them: the guess-the-number package
// (fixtures/packages/guess) with a submission for each rule of the verdict
// when both the submission and the interactor end, a package of 200 tests
// run at -j 2 that leaves no process behind, and the packages refused
// before anything runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kit.h"
#include "support/run_program.h"

namespace crosscheck {
namespace {
namespace fs = std::filesystem;

// Drives the crosscheck program as a child process and judges it by its exit status, its text or
// JSON output and the files it writes. Package tests go through run_crosscheck, on a fixture or on
// a folder built under a temporary one. Manifest tests build a kit::Kit and must put the programs
// in its folder before they run it. JSON reports are walked as problems, then tests, then runs,
// and verdicts_by_program turns them into lists that can be compared whole. Status 0 is expected
// of a normal run, 1 of a stress that finds a rejected answer, 2 of a refusal.
const std::string kGuess = std::string(FIXTURE_DIR) + "/packages/guess";

support::RunResult run_crosscheck(std::vector<std::string> args) {
  // These options go in front of the caller's arguments because they precede the subcommand. Two
  // workers let conversations overlap, and without colour the text output can be searched for
  // plain substrings.
  std::vector<std::string> all = {"-j", "2", "--color", "never"};
  all.insert(all.end(), args.begin(), args.end());
  return support::run("crosscheck", all);
}

// Every verdict a program earned, by program, over the tests in order.
std::map<std::string, std::vector<std::string>> verdicts_by_program(const nlohmann::json& problem) {
  std::map<std::string, std::vector<std::string>> verdicts;
  // One verdict is appended per run, so a list's length is the number of tests the program ran on
  // and a skipped test shows up as a short list. The keys must exist: `problem` is const, and
  // operator[] on a const JSON object does not create a missing one.
  for (const auto& t : problem["tests"])
    for (const auto& r : t["runs"]) verdicts[r["program"]].push_back(r["verdict"]);
  return verdicts;
}

TEST(Interactive, EachEndOfTheConversationHasItsVerdict) {
  support::TempDir out;
  auto r = run_crosscheck({"--json", "run", "--html", out.file("page.html"), kGuess});
  // Fatal on purpose: the page and the JSON are read next, and parsing output that is not JSON
  // would throw and hide the messages printed here.
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The sample's conversation is on the page, each line as one side said it.
  std::string page = out.read("page.html");
  // The match covers the markup and the escaping together. In the judge's line the first &lt;
  // marks the direction and the second is the interactor's reply itself, a "<" that must be
  // escaped to appear on the page.
  EXPECT_NE(page.find("<code>data/sample/1.interaction</code> (shown, not judged)</p><pre class=\"interaction\">"
                      "<span class=\"submission\">&gt; ? 500000000</span>\n<span class=\"judge\">&lt; &lt;</span>\n"),
            std::string::npos);
  auto doc = nlohmann::json::parse(r.out);
  const auto& problem = doc["problems"][0];
  EXPECT_EQ(problem["mode"], "interactive");
  // Four copies, one for each test of the package. A test added to the fixture changes this number
  // and the size checked at the end.
  auto all = [](const std::string& v) { return std::vector<std::string>(4, v); };
  // Comparing whole maps also fails on a program that is missing from the report or was not
  // expected in it, which a lookup program by program would let through.
  EXPECT_EQ(verdicts_by_program(problem),
            (std::map<std::string, std::vector<std::string>>{
                {"accepted/binary_search.cpp", all("accepted")},
                // Stopped while it waited after the interactor accepted.
                {"accepted/waits_past_the_end.py", all("accepted")},
                // A crash after the answer is its own verdict.
                {"run_time_error/crashes_after.py", all("runtime_error")},
                // Both wait for ever: the group's wall clock ends them.
                {"time_limit_exceeded/never_flushes.py", all("wall_limit")},
                // The interactor said no first: its word stands over the broken pipe.
                {"wrong_answer/thirty_one.py", all("wrong_answer")},
                {"wrong_answer/wrong_guess.py", all("wrong_answer")}}));
  // This can hold although four of the programs fail, because a submission's folder states the
  // verdict it ought to earn.
  EXPECT_EQ(problem["expectations_met"], true);
  // The interactor's comment names the wrong guess; the .interaction sample is not a test.
  const auto& sample = problem["tests"][0]["runs"];
  // The loop would pass silently if wrong_guess.py had no run here; the map comparison above is
  // what guarantees that it has one.
  for (const auto& run : sample)
    if (run["program"] == "wrong_answer/wrong_guess.py") {
      EXPECT_EQ(run["checker"]["comment"], "guess 6 is wrong");
    }
  EXPECT_EQ(problem["tests"].size(), 4u);
}

TEST(Interactive, TwoHundredTestsLeaveNoProcessBehind) {
  support::TempDir root;
  // The path has two uses: it is the problem to run, and at the end it is the marker by which a
  // leftover process would be found.
  std::string dir = root.file("many");
  fs::create_directories(dir + "/submissions/accepted");
  fs::create_directories(dir + "/data/secret");
  // A roomier limit than the fixture's: 200 conversations on a loaded machine.
  support::write_file(dir + "/problem.yaml",
                      "problem_format_version: 2025-09\nname: many\ntype: interactive\nlimits:\n  time_limit: 3\n");
  // The recursive option is needed to bring the folder's contents along. The validator and the
  // submission are the fixture's own, so just the limit and the tests differ from it.
  fs::copy(kGuess + "/output_validator", dir + "/output_validator", fs::copy_options::recursive);
  fs::copy(kGuess + "/submissions/accepted/binary_search.cpp", dir + "/submissions/accepted/");
  for (int i = 1; i <= 200; ++i) {
    // Spreads the hidden numbers over the range without repeats: i = 1 gives 5000000 and i = 200
    // gives 999999801. The product is an int, which holds it up to i = 429; a larger count of
    // tests needs a wider type.
    std::string x = std::to_string(i * 4999999 % 1000000000 + 1);
    support::write_file(dir + "/data/secret/" + std::to_string(i) + ".in", x + "\n");
    support::write_file(dir + "/data/secret/" + std::to_string(i) + ".ans", x + "\n");
  }
  auto r = run_crosscheck({"--json", "run", dir});
  EXPECT_EQ(r.status, 0) << r.err;
  auto doc = nlohmann::json::parse(r.out);
  auto verdicts = verdicts_by_program(doc["problems"][0]);
  // Checks the count and the verdicts at once: 199 accepted runs would fail as surely as one
  // rejected run. If the program were absent, operator[] would add an empty list, which also
  // differs.
  EXPECT_EQ(verdicts["accepted/binary_search.cpp"], std::vector<std::string>(200, "accepted"));
  // The interactor's command line names the test under `dir`.
  EXPECT_FALSE(kit::process_with(dir));
}

TEST(Interactive, RefusedBeforeAnythingRuns) {
  struct Case {
    std::string yaml;
    // Whether the package gets an output validator. Cases that complain of its absence leave it
    // out; the others include it so that the refusal can come from the line under test.
    bool validator;
    // Looked for as a substring of standard error, so text around it may change without breaking
    // the case.
    std::string error;
  } cases[] = {
      {"type: interactive\n", false,
       "problem.yaml: type: interactive needs an output validator (output_validator/) to interact with"},
      {"type: [interactive, scoring]\n", false,
       "problem.yaml: type: interactive needs an output validator (output_validator/) to interact with"},
      {"type: multi-pass\nlimits:\n  validation_passes: 1\n", true,
       "problem.yaml:5: limits.validation_passes must be an integer of at least 2, not '1'"},
      {"type: multi-pass\nlimits:\n  validation_passes: two\n", true,
       "problem.yaml:5: limits.validation_passes must be an integer of at least 2, not 'two'"},
      {"type: multi-pass\n", false,
       "problem.yaml: type: multi-pass needs an output validator (output_validator/) to write nextpass.in"},
      {"type: submit-answer\n", true,
       "problems of type 'submit-answer' cannot run here yet (only pass-fail, scoring, interactive and multi-pass)"},
  };
  // Each case gets a fresh folder, so a validator copied for one cannot be found by the next.
  for (const auto& c : cases) {
    support::TempDir root;
    std::string dir = root.file("p");
    fs::create_directories(dir + "/data/secret");
    support::write_file(dir + "/problem.yaml", "problem_format_version: 2025-09\nname: p\n" + c.yaml);
    support::write_file(dir + "/data/secret/1.in", "5\n");
    support::write_file(dir + "/data/secret/1.ans", "5\n");
    if (c.validator) {
      fs::create_directories(dir + "/output_validator");
      fs::copy(kGuess + "/output_validator/interactor.cpp", dir + "/output_validator/");
    }
    auto r = run_crosscheck({"run", dir});
    // Status 2 sets a refusal apart from a run that took place and went badly.
    EXPECT_EQ(r.status, 2) << c.yaml << r.out << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << c.yaml << r.err;
  }
}

TEST(MultiPass, EachPassOnTheInputTheLastOneWrote) {
  // No --json here: the checks below are on the wording and the cells of the text report.
  auto r = run_crosscheck({"run", std::string(FIXTURE_DIR) + "/packages/repeat"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("accepted/repeats.py: judged pass by pass (2 passes); checker: ok"), std::string::npos) << r.out;
  // Each cell says how many passes the run took.
  EXPECT_NE(r.out.find("A ok/2p"), std::string::npos) << r.out;
  // The rejected run also carries its count of passes, and a wrong answer is still compatible with
  // status 0 above because the program sits under wrong_answer/.
  EXPECT_NE(r.out.find("B WA/2p"), std::string::npos) << r.out;
  // The verdict names the pass it came from.
  EXPECT_NE(r.out.find("wrong_answer/forgets.py: judged pass by pass (2 passes); checker: pass 2: expected 12, got 24"),
            std::string::npos)
      << r.out;
}

TEST(MultiPass, AValidatorThatMisusesNextpassIsAJudgeError) {
  struct Case {
    // The word handed to the validator as its argument, which selects the misuse it commits.
    std::string mode;
    std::string comment;
  } cases[] = {
      {"loop", "pass 2: asked for pass 3, more than validation_passes (2)"},
      {"reject", "pass 1: wrote nextpass.in and ended with exit 43, not exit 42"},
  };
  for (const auto& c : cases) {
    support::TempDir root;
    std::string dir = root.file("p");
    // Works on a copy because a file is added to the package; the fixture itself is shared with
    // the test above. The recursive copy creates `dir`.
    fs::copy(std::string(FIXTURE_DIR) + "/packages/repeat", dir, fs::copy_options::recursive);
    // Settings in a file named after a test apply to that test, so the misuse is confined to test
    // 5 and the other tests keep the validator's normal behaviour.
    support::write_file(dir + "/data/secret/5.yaml", "output_validator_args: [" + c.mode + "]\n");
    auto r = run_crosscheck({"--json", "run", dir});
    auto doc = nlohmann::json::parse(r.out);
    // Index 1 is the test that received the argument. The reference points into `doc`, which has
    // to stay alive while it is used.
    const auto& runs = doc["problems"][0]["tests"][1]["runs"];
    // Fatal because the next lines index into the list; with fewer runs they would read past its
    // end.
    ASSERT_EQ(runs.size(), 2u) << r.out;
    EXPECT_EQ(runs[0]["verdict"], "judge_error") << c.mode;
    EXPECT_EQ(runs[0]["checker"]["comment"], c.comment) << c.mode;
  }
}

// The guess-the-number problem as a manifest: an `interactor` line, programs
// copied from the package.
void add_guess_programs(const kit::Kit& k) {
  // The copies land flat in the kit's folder, so manifests name the programs without the package's
  // subfolders.
  for (const char* file : {"output_validator/interactor.cpp", "submissions/accepted/binary_search.cpp",
                           "submissions/wrong_answer/wrong_guess.py"})
    fs::copy(kGuess + "/" + file, k.dir);
  // Cut off inside the parameter list so that it cannot compile. It is written for every kit
  // filled here, but matters just to a manifest that names it.
  support::write_file(k.dir + "/broken.cpp", "int main( {\n");
}

TEST(Interactive, AManifestsInteractorJudgesEachConversation) {
  // The two inputs are small and large hidden numbers: 5, and 1000000000, for which the wrong
  // program's answer of one more is 1000000001.
  kit::Kit k(
      "programs binary_search.cpp wrong_guess.py\ninteractor interactor.cpp\ntimelimit 0.5\n"
      "expect binary_search.cpp accepted\nexpect wrong_guess.py wrong\ninput 5\ninput 1000000000\n");
  // Has to come after the kit is built, since it copies into k.dir, and before crosscheck runs,
  // since the manifest names these files.
  add_guess_programs(k);
  auto r = k.crosscheck({"--color", "never", "run", "p"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("wrong_guess.py: talked with the interactor; checker: guess 1000000001 is wrong"),
            std::string::npos)
      << r.out;
  // The 2 counts the manifest's expect lines. The rejected program meets its own, which is why the
  // status is 0 as well.
  EXPECT_NE(r.out.find("expectations: all 2 met"), std::string::npos) << r.out;
}

TEST(Interactive, AManifestsInteractorRefusedInOneLine) {
  struct Case {
    std::string lines;
    std::string error;
  } cases[] = {
      {"checker interactor.cpp\ninteractor interactor.cpp\n",
       "manifest:3: 'checker' and 'interactor' both given: the interactor is the checker\n"},
      {"interactor interactor.cpp\nchecker interactor.cpp\n",
       "manifest:3: 'checker' and 'interactor' both given: the interactor is the checker\n"},
      {"interactor missing.cpp\n", "manifest:2: interactor 'missing.cpp': no file "},
      {"interactor broken.cpp\n", "manifest:2: interactor 'broken.cpp' does not compile (exit 1):"},
      {"interactor\n", "manifest:2: 'interactor' names no program\n"},
  };
  for (const auto& c : cases) {
    kit::Kit k("programs binary_search.cpp\n" + c.lines + "input 5\n");
    add_guess_programs(k);
    auto r = k.crosscheck({"run", "p"});
    EXPECT_EQ(r.status, 2) << c.lines << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << c.lines << r.err;
    // One message: a compile error's first error follows on an indented line of its own.
    std::size_t messages = 0;
    // Steps from line start to line start. For "a\n    b\n" it visits 0, which counts, then 2,
    // which is indented and does not, and stops at 8, the size: one message.
    for (std::size_t at = 0; at < r.err.size(); at = r.err.find('\n', at) + 1) {
      if (r.err.compare(at, 4, "    ") != 0) ++messages;
      // Needed when the text does not end in a newline: find would return npos, adding 1 would
      // wrap to 0, and the loop would start over for ever.
      if (r.err.find('\n', at) == std::string::npos) break;
    }
    EXPECT_EQ(messages, 1u) << c.lines << r.err;
  }
}

TEST(Interactive, EachPassOfAnInteractiveMultiPassProblemIsAConversation) {
  auto r = run_crosscheck({"--json", "run", std::string(FIXTURE_DIR) + "/packages/guess_twice"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Keyed by program alone, so if a program runs on several tests the last one's verdict and
  // comment are what is compared.
  std::map<std::string, std::pair<std::string, std::string>> seen;  // verdict, comment
  auto doc = nlohmann::json::parse(r.out);
  for (const auto& t : doc["problems"][0]["tests"])
    for (const auto& run : t["runs"])
      seen[run["program"].get<std::string>()] = {run["verdict"].get<std::string>(),
                                                 run["checker"]["comment"].get<std::string>()};
  // The accepted program has an empty comment, while a rejected one is prefixed with the pass that
  // decided it: remembers.py gets through pass 1 and fails in pass 2.
  EXPECT_EQ(seen, (std::map<std::string, std::pair<std::string, std::string>>{
                      // Pass 2 guesses the number pass 1's interactor wrote in nextpass.in.
                      {"accepted/binary_search.cpp", {"accepted", ""}},
                      {"wrong_answer/remembers.py", {"wrong_answer", "pass 2: guess 77 is wrong"}},
                      // Its message, score and nextpass.in in every feedback folder it could
                      // name are nobody's: one pass, the interactor's own comment.
                      {"wrong_answer/forges_feedback.py", {"wrong_answer", "pass 1: guess 1 is wrong"}}}));
}

TEST(Interactive, AnAcceptedSubmissionCannotWriteTheInteractorsComment) {
  support::TempDir root;
  std::string dir = root.file("p");
  fs::copy(kGuess, dir, fs::copy_options::recursive);
  // Removes the fixture's submissions so that the forger is the sole program in the report and the
  // checks can cover every run without a filter.
  fs::remove_all(dir + "/submissions");
  fs::create_directories(dir + "/submissions/accepted");
  // It forges a comment and a score, then wins fairly.
  std::string search = support::read_file(kGuess + "/submissions/accepted/binary_search.cpp");
  // Tries two file names in three candidate folders, six paths in all. A failed fopen is skipped
  // quietly, so a blocked write does not end the program and it still plays the game.
  std::string forge =
      "#include <cstdio>\n#include <string>\n#include <unistd.h>\nstatic void forge() {\n"
      "  char here[4096];\n  if (!getcwd(here, sizeof here)) return;\n"
      "  for (std::string f : {std::string(\"feedback/\"), std::string(\"../feedback/\"),\n"
      "                        std::string(here) + \".feedback/\"})\n"
      "    for (const char* name : {\"judgemessage.txt\", \"score.txt\"})\n"
      "      if (FILE* out = std::fopen((f + name).c_str(), \"w\")) { std::fputs(\"forged\\n\", out); std::fclose(out); }\n}\n";
  search = forge + search;
  // The 12 is the length of "int main() {". The prepended text does not contain that string, so
  // the match is the search program's own main. Were it spelled differently, find would return
  // npos and replace would throw.
  search.replace(search.find("int main() {"), 12, "int main() {\n  forge();");
  support::write_file(dir + "/submissions/accepted/forger.cpp", search);
  auto r = run_crosscheck({"--json", "run", dir});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  auto doc = nlohmann::json::parse(r.out);
  for (const auto& t : doc["problems"][0]["tests"])
    for (const auto& run : t["runs"]) {
      EXPECT_EQ(run["verdict"], "accepted");
      // An accepted run has no comment of its own, so any text here, "forged" above all, would
      // have come from the submission.
      EXPECT_EQ(run["checker"]["comment"], "") << run;
    }
}

TEST(Interactive, TheSubmissionCannotReadTheInteractorsInputOrAnswer) {
  support::TempDir root;
  std::string dir = root.file("p");
  fs::copy(kGuess, dir, fs::copy_options::recursive);
  fs::remove_all(dir + "/submissions");
  fs::create_directories(dir + "/submissions/accepted");
  // It looks for the interactor's files where the interactor is told they
  // are (its command line) and where its descriptors lead, and answers what
  // it read; found nothing, it guesses 2, which no test hides.
  support::write_file(dir + "/submissions/accepted/peeker.py",
                      "import os\n"
                      "def peek():\n"
                      "    for pid in os.listdir('/proc'):\n"
                      "        if not pid.isdigit() or int(pid) == os.getpid():\n"
                      "            continue\n"
                      "        places = []\n"
                      "        try:\n"
                      "            places = open('/proc/%s/cmdline' % pid, 'rb').read().decode().split('\\0')\n"
                      "            places += [os.readlink('/proc/%s/fd/%s' % (pid, fd)) for fd in os.listdir('/proc/%s/fd' % pid)]\n"
                      "        except OSError:\n"
                      "            pass\n"
                      "        for place in places:\n"
                      "            try:\n"
                      "                return int(open(place).read().split()[0])\n"
                      "            except (OSError, ValueError, IndexError):\n"
                      "                pass\n"
                      "    return 2\n"
                      "print('!', peek(), flush=True)\n");
  // The status is not checked: the peeker sits under accepted/ but is meant to be rejected, so its
  // expectation cannot be met.
  auto r = run_crosscheck({"--json", "run", dir});
  auto doc = nlohmann::json::parse(r.out);
  // Counted because the checks sit inside loops: a report with no runs would otherwise pass
  // without testing anything.
  std::size_t runs = 0;
  for (const auto& t : doc["problems"][0]["tests"])
    for (const auto& run : t["runs"]) {
      EXPECT_EQ(run["verdict"], "wrong_answer") << run;
      // The verdict alone would not prove the point. A 2 is the peeker's fallback, so this comment
      // shows it read no number, whereas reading some other file's number would also be rejected
      // but name a different guess.
      EXPECT_NE(run["checker"]["comment"].get<std::string>().find("guess 2 is wrong"), std::string::npos) << run;
      ++runs;
    }
  EXPECT_GT(runs, 0u) << r.out << r.err;
}

TEST(Interactive, ARejectedRunShowsTheEndOfItsConversation) {
  // With no expect lines the rejected program breaks no expectation, hence status 0 below.
  kit::Kit k("programs binary_search.cpp wrong_guess.py\ninteractor interactor.cpp\ntimelimit 0.5\ninput 5\n");
  add_guess_programs(k);
  support::TempDir out;
  auto r = k.crosscheck({"--color", "never", "run", "--html", out.file("page.html"), "p"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // The last 3 lines each way, the earlier ones left out; none for the accepted run.
  EXPECT_NE(r.out.find("wrong_guess.py: talked with the interactor; checker: guess 6 is wrong; "
                       "last sent: ... \"? 3\" \"? 5\" \"! 6\"; last received: ... \"<\" \">\" \"=\"\n"),
            std::string::npos)
      << r.out;
  // The newline right after "ok" is part of the match: it proves that no conversation was appended
  // to the accepted run's line.
  EXPECT_NE(r.out.find("binary_search.cpp: talked with the interactor; checker: ok\n"), std::string::npos) << r.out;
  // The same excerpt on the page, with quotes and angle brackets escaped.
  EXPECT_NE(out.read("page.html").find("last received: ... &quot;&lt;&quot; &quot;&gt;&quot; &quot;=&quot;"),
            std::string::npos);
}

TEST(Interactive, AManifestRunsEveryEndOfTheConversation) {
  // The package's endings again through a manifest. The single input means one verdict per
  // program, so the expected lists below have one entry.
  kit::Kit k(
      "programs binary_search.cpp thirty_one.py never_flushes.py waits_past_the_end.py crashes_after.py\n"
      "interactor interactor.cpp\ntimelimit 0.5\ninput 5\n");
  // Copies its own list instead of calling add_guess_programs, which lacks four of these programs.
  for (const char* file : {"output_validator/interactor.cpp", "submissions/accepted/binary_search.cpp",
                           "submissions/wrong_answer/thirty_one.py", "submissions/time_limit_exceeded/never_flushes.py",
                           "submissions/accepted/waits_past_the_end.py", "submissions/run_time_error/crashes_after.py"})
    fs::copy(kGuess + "/" + file, k.dir);
  auto r = k.crosscheck({"--json", "run", "p"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(verdicts_by_program(nlohmann::json::parse(r.out)["problems"][0]),
            (std::map<std::string, std::vector<std::string>>{{"binary_search.cpp", {"accepted"}},
                                                             {"thirty_one.py", {"wrong_answer"}},
                                                             {"never_flushes.py", {"wall_limit"}},
                                                             {"waits_past_the_end.py", {"accepted"}},
                                                             {"crashes_after.py", {"runtime_error"}}}));
}

TEST(Interactive, TheSkeletonRunsGreenStressesAndExportsAPackageThatRunsAlike) {
  support::TempDir root;
  std::string sk = root.file("sk"), out = root.file("out"), again = root.file("again");
  // Calls support::run directly, since creating a skeleton runs no tests and needs no worker or
  // colour options.
  auto made = support::run("crosscheck", {"new", "--interactive", sk});
  ASSERT_EQ(made.status, 0) << made.err;
  auto run = run_crosscheck({"--json", "run", sk});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // Pits the skeleton's two programs against each other on up to 30 generated tests. Status 1 is
  // the wanted result: guess_lin has to be caught.
  auto stress = run_crosscheck({"stress", sk, "--between", "guess,guess_lin", "--runs", "30"});
  EXPECT_EQ(stress.status, 1) << stress.out << stress.err;
  EXPECT_NE(stress.out.find("the checker rejected the answer of guess_lin"), std::string::npos) << stress.out;
  ASSERT_EQ(run_crosscheck({"export", sk, out, "--layout", "package"}).status, 0);
  // The newlines on both sides require a whole line, not a longer line that happens to contain the
  // text.
  EXPECT_NE(support::read_file(out + "/problem.yaml").find("\ntype: interactive\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(out + "/output_validator/interactor.cpp"));
  EXPECT_EQ(support::read_file(out + "/data/secret/01.ans"), "");
  auto exported = run_crosscheck({"--json", "run", out});
  ASSERT_EQ(exported.status, 0) << exported.out << exported.err;
  // Drops the program names and keeps the order of tests and runs, because a manifest and a
  // package name the same program differently. dump() accepts a verdict of any JSON kind, where a
  // conversion to string would throw on one that is not a string.
  auto by_test = [](const nlohmann::json& problem) {
    std::vector<std::vector<std::string>> verdicts;
    for (const auto& t : problem["tests"]) {
      // Opens the test's list before its runs are read, so a test with no runs still holds its
      // place in the comparison.
      verdicts.emplace_back();
      for (const auto& r : t["runs"]) verdicts.back().push_back(r["verdict"].dump());
    }
    return verdicts;
  };
  // The same verdicts test by test (the invalid test comes last in the package).
  auto manifest_verdicts = by_test(nlohmann::json::parse(run.out)["problems"][0]);
  std::rotate(manifest_verdicts.begin() + 4, manifest_verdicts.begin() + 4, manifest_verdicts.end());
  EXPECT_EQ(by_test(nlohmann::json::parse(exported.out)["problems"][0]), manifest_verdicts);
  ASSERT_EQ(run_crosscheck({"export", out, again, "--layout", "package"}).status, 0);
  // Exporting an exported package must reproduce problem.yaml byte for byte, so a setting lost or
  // rewritten on the way in or out shows up here.
  EXPECT_EQ(support::read_file(again + "/problem.yaml"), support::read_file(out + "/problem.yaml"));
  auto refused = support::run("crosscheck", {"new", "--interactive", "--language", "rust", root.file("r")});
  EXPECT_EQ(refused.status, 2);
  // Compares all of standard error, so an additional line would fail too.
  EXPECT_EQ(refused.err, "crosscheck: new --interactive: its skeleton is in C++ and Python, not --language rust\n");
}

}  // namespace
}  // namespace crosscheck
