// What the package format allows, run as users run it, on packages written
// here: the format's four verdicts (ML and OL are RTE for a package's rules),
// an empty .in, the format's limits, submissions.yaml in full, constants and
// the two-phase time limit of a package without limits.time_limit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "problem/package_constants.h"
#include "problem/package_glob.h"
#include "problem/verdicts.h"
#include "support/run_program.h"

namespace crosscheck {
namespace {
namespace fs = std::filesystem;

support::RunResult run_json(const std::string& dir, std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"-j", "2", "--json", "run", dir};
  args.insert(args.end(), more.begin(), more.end());
  return support::run("crosscheck", args);
}

nlohmann::json problem_of(const support::RunResult& r) {
  auto doc = nlohmann::json::parse(r.out, nullptr, false);
  EXPECT_FALSE(doc.is_discarded()) << r.out << r.err;
  return doc.is_discarded() ? nlohmann::json() : doc["problems"][0];
}

// "PROGRAM: EXPECTED" per expectation, " NOT MET: evidence" when it is not.
std::vector<std::string> expectation_rows(const nlohmann::json& problem) {
  std::vector<std::string> rows;
  for (const auto& e : problem["expectations"])
    rows.push_back(e["program"].get<std::string>() + ": " + e["expected"].get<std::string>() +
                   (e["met"] ? std::string() : " NOT MET: " + e["evidence"].get<std::string>()));
  return rows;
}

// Per program, its verdicts over the tests in order ("-" none).
std::map<std::string, std::string> verdicts_by_program(const nlohmann::json& problem) {
  std::map<std::string, std::string> out;
  for (const auto& t : problem["tests"])
    for (const auto& r : t["runs"]) {
      std::string& row = out[r["program"].get<std::string>()];
      row += (row.empty() ? "" : " ") + (r["verdict"].is_null() ? std::string("-") : r["verdict"].get<std::string>());
    }
  return out;
}

class FormatPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path() + "/p";
    fs::create_directories(dir_ + "/data/secret");
    write("data/secret/1.in", "7\n");
    write("data/secret/1.ans", "7\n");
    program("submissions/accepted/cat", "#!/bin/sh\nexec cat\n");
  }
  void write(const std::string& rel, const std::string& text) {
    fs::create_directories(fs::path(dir_ + "/" + rel).parent_path());
    support::write_file(dir_ + "/" + rel, text);
  }
  void program(const std::string& rel, const std::string& text) {
    write(rel, text);
    fs::permissions(dir_ + "/" + rel, fs::perms::owner_exec, fs::perm_options::add);
  }
  bool err_has(const support::RunResult& r, const std::string& line) {
    return r.err.find(line) != std::string::npos;
  }
  support::TempDir tmp_;
  std::string dir_;
};

// --- the format's four verdicts ------------------------------------------

TEST(FormatVerdicts, EveryVerdictIsOneOfTheFourOrNone) {
  const std::map<Verdict, std::string> words = {
      {Verdict::Accepted, "AC"},     {Verdict::WrongAnswer, "WA"},  {Verdict::TimeLimit, "TLE"},
      {Verdict::WallLimit, "TLE"},   {Verdict::MemoryLimit, "RTE"}, {Verdict::OutputLimit, "RTE"},
      {Verdict::RuntimeError, "RTE"}, {Verdict::CompileError, ""},   {Verdict::JudgeError, ""}};
  ASSERT_EQ(words.size(), verdict_table().size());
  for (const auto& [verdict, word] : words) EXPECT_EQ(package_verdict_word(verdict), word) << word;
}

// A run over the memory limit and one stopped at the output limit meet
// run_time_error/'s rule; the table keeps ML and OL.
TEST_F(FormatPackage, MemoryAndOutputLimitsAreRunTimeErrors) {
  write("problem.yaml", "name: four\nlimits:\n  time_limit: 2\n  memory: 64\n");
  program("submissions/run_time_error/hog.py",
          "#!/usr/bin/env python3\nimport sys\nx = bytearray(512 << 20)\nprint(len(x))\n");
  program("submissions/run_time_error/writer", "#!/bin/sh\nexec yes 7\n");
  program("submissions/wrong_answer/writer", "#!/bin/sh\nexec yes 7\n");
  auto r = run_json(dir_);
  EXPECT_EQ(r.status, 1) << r.err;
  auto problem = problem_of(r);
  EXPECT_EQ(expectation_rows(problem),
            (std::vector<std::string>{
                "accepted/cat: permitted accepted", "run_time_error/hog.py: permitted accepted or crash, required crash",
                "run_time_error/writer: permitted accepted or crash, required crash",
                "wrong_answer/writer: permitted accepted or wrong, required wrong NOT MET: permitted accepted or "
                "wrong (submissions/wrong_answer), but ended with OL on #1"}));
  auto verdicts = verdicts_by_program(problem);
  EXPECT_EQ(verdicts["run_time_error/writer"], "output_limit");
  // Without a memory cgroup the allocation fails instead: a runtime error.
  EXPECT_TRUE(verdicts["run_time_error/hog.py"] == "memory_limit" ||
              verdicts["run_time_error/hog.py"] == "runtime_error")
      << verdicts["run_time_error/hog.py"];
}

// --- what the format allows ----------------------------------------------

// An empty .in is a test with no input; limits.output caps what a run
// writes (8 MiB without it); limits.code refuses a larger submission.
TEST_F(FormatPackage, EmptyInputOutputAndCodeLimits) {
  write("problem.yaml", "name: sizes\nlimits:\n  time_limit: 2\n  output: 1\n  code: 1\n");
  write("data/secret/0.in", "");
  write("data/secret/0.ans", "");
  // 600 KiB: within the limit; 1.5 MiB in a file of its working folder: over it.
  program("submissions/accepted/some", "#!/bin/sh\ncat\nhead -c 614400 /dev/zero | tr '\\0' ' '\n");
  program("submissions/run_time_error/file", "#!/bin/sh\ncat\nhead -c 1572864 /dev/zero > big\n");
  program("submissions/rejected/long", "#!/bin/sh\n# " + std::string(1100, 'x') + "\ncat\n");
  auto r = run_json(dir_);
  EXPECT_EQ(r.status, 2) << r.err;
  auto problem = problem_of(r);
  EXPECT_EQ(verdicts_by_program(problem),
            (std::map<std::string, std::string>{{"accepted/cat", "accepted accepted"},
                                                {"accepted/some", "accepted accepted"},
                                                {"rejected/long", "accepted accepted"},
                                                {"run_time_error/file", "output_limit output_limit"}}));
  EXPECT_TRUE(err_has(r, "crosscheck: " + dir_ + "/submissions/rejected/long: its files are 1117 bytes, over "
                         "limits.code of 1 KiB: a judge refuses it\n")) << r.err;
}

// A compile may write a large object (the format guarantees 2048 MiB to
// compiles): 96 MiB of initialised data is no compile error.
TEST_F(FormatPackage, ACompileWritesALargeObject) {
  write("problem.yaml", "name: big\nlimits:\n  time_limit: 2\n");
  write("submissions/accepted/big.c",
        "#include <stdio.h>\nchar big[96 << 20] = {1};\n"
        "int main(void) { int a; if (scanf(\"%d\", &a) == 1) printf(\"%d\\n\", a + big[a % sizeof big] - 1); return 0; }\n");
  write("data/secret/1.in", "0\n");
  write("data/secret/1.ans", "0\n");
  auto r = support::run("crosscheck", {"--cache", tmp_.path() + "/cache", "--json", "run", dir_});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(verdicts_by_program(problem_of(r))["accepted/big.c"], "accepted");
}

// The output validator runs under limits.validation_time; the keys that
// are not applied are named, one line each.
TEST_F(FormatPackage, ValidationLimitsApplyAndUnappliedKeysAreNamed) {
  write("output_validator/spins.py",
        "import sys, time\nt = time.process_time()\nwhile time.process_time() - t < 1.5:\n    pass\nsys.exit(42)\n");
  for (const auto& [validation, verdict] : std::vector<std::pair<std::string, std::string>>{
           {"3", "accepted"}, {"1", "judge_error"}}) {
    write("problem.yaml", "name: v\nlanguages: [cpp]\nallow_file_writing: false\nlimits:\n  time_limit: 5\n"
                          "  validation_time: " + validation + "\n  validation_passes: 3\n");
    auto r = run_json(dir_);
    EXPECT_EQ(r.status, verdict == "accepted" ? 0 : 2) << r.err;
    EXPECT_EQ(verdicts_by_program(problem_of(r))["accepted/cat"], verdict) << validation;
    for (std::string line :
         {"problem.yaml:2: 'languages' is not applied: every submission runs, whatever its language\n",
          "problem.yaml:3: 'allow_file_writing: false' is not applied: submissions may write files in their working folder\n",
          "problem.yaml: limits.validation_passes is only for type multi-pass: left aside\n"})
      EXPECT_TRUE(err_has(r, "crosscheck: warning: " + dir_ + "/" + line)) << line << r.err;
  }
}

// limits.validation_memory and validation_output bound the output
// validator (over them: a judge error), compilation_time and
// compilation_memory every compile (over them: a compile error).
TEST_F(FormatPackage, CompileAndValidatorLimitsApply) {
  write("output_validator/greedy.py",
        "import sys\nx = bytearray(int(sys.argv[4]) << 20)\n"
        "open(sys.argv[3] + 'judgemessage.txt', 'w').write('y' * (int(sys.argv[5]) << 20))\nsys.exit(42)\n");
  // Its constant is 4e10 steps to evaluate; big.c's object file is 24 MiB.
  write("submissions/accepted/spins.cpp",
        "#include <cstdio>\nconstexpr long spin() {\n  long s = 0;\n  for (long i = 0; i < 200000; ++i)\n"
        "    for (long j = 0; j < 200000; ++j) s += i ^ j;\n  return s;\n}\nconstexpr long kSpun = spin();\n"
        "int main() { std::printf(\"7\\n\"); return kSpun == 0; }\n");
  write("submissions/accepted/big.c", "#include <stdio.h>\nchar big[24 << 20] = {1};\n"
                                      "int main(void) { printf(\"7\\n\"); return big[0] - 1; }\n");
  struct Case {
    std::string limits, args;
    std::map<std::string, std::string> verdicts;
  };
  const std::vector<Case> cases = {
      {"  validation_memory: 64\n  compilation_memory: 16\n  compilation_time: 1\n", "[\"200\", \"0\"]",
       {{"accepted/big.c", "compile_error"}, {"accepted/cat", "judge_error"}, {"accepted/spins.cpp", "compile_error"}}},
      {"  validation_memory: 512\n  validation_output: 1\n  compilation_time: 1\n", "[\"200\", \"2\"]",
       {{"accepted/big.c", "judge_error"}, {"accepted/cat", "judge_error"}, {"accepted/spins.cpp", "compile_error"}}},
      {"  validation_memory: 512\n  validation_output: 4\n  compilation_time: 1\n", "[\"200\", \"2\"]",
       {{"accepted/big.c", "accepted"}, {"accepted/cat", "accepted"}, {"accepted/spins.cpp", "compile_error"}}}};
  for (const auto& c : cases) {
    write("problem.yaml", "name: v\nlimits:\n  time_limit: 2\n" + c.limits);
    write("data/test_group.yaml", "output_validator_args: " + c.args + "\n");
    auto r = support::run("crosscheck", {"--cache", tmp_.path() + "/cache", "-j", "2", "--json", "run", dir_});
    EXPECT_EQ(r.status, 2) << c.limits << r.err;
    EXPECT_EQ(verdicts_by_program(problem_of(r)), c.verdicts) << c.limits << r.err;
  }
}

// --- submissions.yaml ------------------------------------------------------

TEST(PackageGlob, BracesExpandAndNamesMatchThemselvesOrAFolderAbove) {
  EXPECT_EQ(expand_braces("a.{py,cpp}"), (std::vector<std::string>{"a.py", "a.cpp"}));
  EXPECT_EQ(expand_braces("{x,y{1,2}}/*"), (std::vector<std::string>{"x/*", "y1/*", "y2/*"}));
  EXPECT_EQ(expand_braces("plain"), (std::vector<std::string>{"plain"}));
  const std::string deep(12, '{');
  for (const char* bad : {"a{b", "a}b", "{a,b}}", deep.c_str()}) EXPECT_FALSE(expand_braces(bad)) << bad;
  std::string wide;
  for (int i = 0; i < 11; ++i) wide += "{a,b}";
  EXPECT_FALSE(expand_braces(wide));  // 2048 patterns
  const std::vector<std::string> easy = {"secret/*-easy"};
  EXPECT_TRUE(glob_matches_path(easy, "secret/01-easy"));
  EXPECT_TRUE(glob_matches_path(easy, "secret/g-easy/3"));
  EXPECT_FALSE(glob_matches_path(easy, "secret/g/01-easy-not"));
  EXPECT_FALSE(glob_matches_path({"secret/*"}, "sample/1"));
  EXPECT_EQ(package_test_name("data/secret/g/05-big-no.in"), "secret/g/05-big-no");
}

// An entry adds a rule to the folder's default; braces, test globs and
// test names narrow; message is looked for in the judge's messages.
TEST_F(FormatPackage, SubmissionsYamlInFull) {
  write("problem.yaml", "name: globs\nlimits:\n  time_limit: 0.5\n");
  write("data/sample/1.in", "1\n");
  write("data/sample/1.ans", "1\n");
  fs::remove(dir_ + "/data/secret/1.in");
  fs::remove(dir_ + "/data/secret/1.ans");
  for (const char* name : {"01-easy", "02-easy", "03-hard"}) {
    std::string n = name[1] == '3' ? "9\n" : std::string(1, name[1]) + "\n";
    write("data/secret/" + std::string(name) + ".in", n);
    write("data/secret/" + std::string(name) + ".ans", n);
  }
  const std::string wrong_on_9 = "#!/bin/sh\nread x\nif [ \"$x\" = 9 ]; then echo 8; else echo $x; fi\n";
  program("submissions/accepted/wrong", wrong_on_9);
  program("submissions/wrong_answer/no_hard", wrong_on_9);
  write("submissions/time_limit_exceeded/easy_only.py", "x = input()\nwhile x == '9':\n    pass\nprint(x)\n");
  write("submissions/submissions.yaml",
        "accepted/*:\n  permitted: [AC, WA]\n  authors: [Ada Lovelace]\n  model_solution: true\n"
        "time_limit_exceeded/easy_only.{cpp,py}:\n"
        "  sample:\n    permitted: [AC]\n"
        "  secret/*-easy:\n    permitted: [AC]\n"
        "  secret/*-hard:\n    permitted: [AC, TLE]\n    required: [TLE]\n"
        "wrong_answer/no_hard:\n  message: \"'8'\"\n"
        "  secret/01-easy:\n    required: [WA]\n"
        "wrong_answer/*:\n  message: no such words\n");
  auto r = run_json(dir_);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(expectation_rows(problem_of(r)),
            (std::vector<std::string>{
                "accepted/cat: permitted accepted; permitted accepted or wrong",
                "accepted/wrong: permitted accepted; permitted accepted or wrong NOT MET: permitted accepted "
                "(submissions/accepted), but wrong answer on #4",
                "time_limit_exceeded/easy_only.py: permitted accepted or tl, required tl",
                "time_limit_exceeded/easy_only.py: in sample: permitted accepted",
                "time_limit_exceeded/easy_only.py: in secret/*-easy: permitted accepted",
                "time_limit_exceeded/easy_only.py: in secret/*-hard: permitted accepted or tl, required tl",
                "wrong_answer/no_hard: permitted accepted or wrong, required wrong",
                "wrong_answer/no_hard: message ''8''",
                "wrong_answer/no_hard: in secret/01-easy: required wrong NOT MET: in secret/01-easy: required wrong "
                "(submissions.yaml 'wrong_answer/no_hard' secret/01-easy), but it only was accepted on #2",
                "wrong_answer/no_hard: message 'no such words' NOT MET: expected 'no such words' in a "
                "judgemessage.txt, but none of its 4 judged tests has it"}));
  EXPECT_TRUE(err_has(r, "crosscheck: warning: " + dir_ + "/problem.yaml:3: limits.time_limit 0.5 is not a multiple of "
                         "limits.time_resolution 1, as the package format asks: the runs are judged by 0.5 s\n")) << r.err;
  EXPECT_EQ(r.err.find("authors"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("model_solution"), std::string::npos) << r.err;
}

// Rules that no run could meet together are an error, each said once.
TEST_F(FormatPackage, ContradictoryRulesAreErrors) {
  write("problem.yaml", "name: rules\nlimits:\n  time_limit: 1\n");
  program("submissions/wrong_answer/zero", "#!/bin/sh\necho 0\n");
  const std::string p = "crosscheck: " + dir_ + "/submissions/";
  for (const auto& [yaml, line] : std::vector<std::pair<std::string, std::string>>{
           {"accepted/*:\n  use_for_time_limit: upper\n",
            p + "accepted/cat: its rules contradict each other: submissions.yaml 'accepted/*' requires [TLE], but only "
                "[AC] (submissions/accepted) is permitted\n"},
           {"wrong_answer/zero:\n  permitted: [TLE]\n",
            p + "wrong_answer/zero: its rules contradict each other: submissions/wrong_answer and submissions.yaml "
                "'wrong_answer/zero' permit no verdict in common\n"}}) {
    write("submissions/submissions.yaml", yaml);
    auto r = run_json(dir_);
    EXPECT_EQ(r.status, 2) << yaml << r.err;
    EXPECT_TRUE(err_has(r, line)) << line << r.err;
  }
}

// `score` under a test group's key is that group's score.
TEST(PackageScores, AGroupsScoreIsChecked) {
  support::TempDir tmp;
  const std::string dir = tmp.path() + "/subtasks";
  fs::copy(std::string(FIXTURE_DIR) + "/packages/subtasks", dir, fs::copy_options::recursive);
  std::string yaml = support::read_file(dir + "/submissions/submissions.yaml");
  support::write_file(dir + "/submissions/submissions.yaml",
                      yaml + "partial/off_by_one.{py,cpp}:\n  secret/large:\n    score: [30, 40]\n"
                             "partial/small_*:\n  secret/small:\n    score: 0\n");
  auto r = run_json(dir);
  EXPECT_EQ(r.status, 1) << r.err;
  auto rows = expectation_rows(problem_of(r));
  EXPECT_NE(std::find(rows.begin(), rows.end(), "partial/off_by_one.py: in large: score 30..40"), rows.end());
  EXPECT_NE(std::find(rows.begin(), rows.end(),
                      "partial/small_only.py: in small: score 0 NOT MET: expected in small: score 0, but it scored 30: "
                      "large 0/70 (0/2 accepted), small 30/30 (2/2 accepted)"),
            rows.end())
      << nlohmann::json(rows).dump(1);
}

// --- the derived time limit --------------------------------------------------

// Every rule that permits some verdicts but not TLE bounds the derived limit
// from below (a slow wrong answer too), unless use_for_time_limit says no.
TEST_F(FormatPackage, UseForTimeLimitChoosesWhatBoundsTheDerivedLimit) {
  write("submissions/wrong_answer/slow.py",
        "import time\nt = time.process_time()\nwhile time.process_time() - t < 0.6:\n    pass\nprint(8)\n");
  // The slow wrong answer asks for 2 x 0.6 s at least, the shell script for one step.
  for (const auto& [yaml, bounded] : std::vector<std::pair<std::string, bool>>{
           {"", true}, {"wrong_answer/slow.py:\n  use_for_time_limit: false\n", false}}) {
    write("problem.yaml", "name: derived\nlimits:\n  time_resolution: 0.5\n");
    write("submissions/submissions.yaml", yaml);
    auto r = run_json(dir_);
    // Left out, the wrong answer is too slow for the limit: TL, not WA.
    EXPECT_EQ(r.status, bounded ? 0 : 1) << yaml << r.err;
    double limit = problem_of(r)["time_limit"].get<double>();
    if (bounded) EXPECT_GE(limit, 1.5) << yaml;
    else EXPECT_EQ(limit, 0.5) << yaml;
  }
}

// use_for_time_limit: lower makes a submission of a folder without a rule
// bound the limit from below.
TEST_F(FormatPackage, UseForTimeLimitLowerBoundsItFromBelow) {
  write("problem.yaml", "name: derived\nlimits:\n  time_resolution: 0.5\n");
  write("submissions/other/slow.py",
        "import time\nt = time.process_time()\nwhile time.process_time() - t < 0.6:\n    pass\nprint(8)\n");
  write("submissions/submissions.yaml", "other/slow.py:\n  use_for_time_limit: lower\n");
  auto r = run_json(dir_);
  EXPECT_EQ(r.status, 0) << r.err;
  auto problem = problem_of(r);
  EXPECT_GE(problem["time_limit"].get<double>(), 1.5) << r.err;
  EXPECT_EQ(verdicts_by_program(problem)["other/slow.py"], "wrong_answer");
}

// The accepted submissions run first; the others then run under the derived
// limit times time_limit_to_tle, not under the 10 s run limit: a spinning
// submission stops at 1.5 s of CPU, a sleeping one at the wall clock.
TEST_F(FormatPackage, TheOthersRunUnderTheDerivedLimitTimesTheMargin) {
  write("problem.yaml", "name: derived\n");
  write("submissions/time_limit_exceeded/spins.py", "while True:\n    pass\n");
  program("submissions/time_limit_exceeded/sleeps", "#!/bin/sh\nexec sleep 100\n");
  auto r = run_json(dir_);
  EXPECT_EQ(r.status, 0) << r.err;
  auto problem = problem_of(r);
  EXPECT_EQ(problem["time_limit"], 1.0);
  EXPECT_EQ(verdicts_by_program(problem),
            (std::map<std::string, std::string>{{"accepted/cat", "accepted"},
                                                {"time_limit_exceeded/sleeps", "wall_limit"},
                                                {"time_limit_exceeded/spins.py", "time_limit"}}));
  for (const auto& run : problem["tests"][0]["runs"]) {
    EXPECT_LT(run["seconds"].get<double>(), 3) << run.dump();
    EXPECT_LT(run["wall_seconds"].get<double>(), 9) << run.dump();
  }
  EXPECT_EQ(expectation_rows(problem).size(), 3u);
  EXPECT_TRUE(nlohmann::json::parse(r.out)["expectations_met"]) << r.out;
}

// A legacy package derives its limit with time_multiplier (default 5) and
// runs the others under time_safety_margin (default 2) times it.
TEST_F(FormatPackage, ALegacyPackageDerivesItsLimitByItsOwnMultipliers) {
  write("problem.yaml", "problem_format_version: legacy\nname: legacy\nlimits:\n  time_multiplier: 2\n"
                        "  time_safety_margin: 1.2\n");
  write("submissions/accepted/slow.py",
        "import time\nt = time.process_time()\nwhile time.process_time() - t < 0.3:\n    pass\nprint(7)\n");
  write("submissions/time_limit_exceeded/spins.py", "while True:\n    pass\n");
  auto r = run_json(dir_);
  EXPECT_EQ(r.status, 0) << r.err;
  auto problem = problem_of(r);
  // 2 x 0.3 s in steps of 1 s (5 x 0.3 s would be 2 s); the spinner stops at 1.2 x 1 s, not 2 x.
  EXPECT_EQ(problem["time_limit"], 1.0) << r.err;
  for (const auto& run : problem["tests"][0]["runs"])
    if (run["program"] == "time_limit_exceeded/spins.py") {
      EXPECT_EQ(run["verdict"], "time_limit");
      EXPECT_LT(run["seconds"].get<double>(), 1.7) << run.dump();
    }
}

// --- constants ----------------------------------------------------------------

TEST(PackageConstants, SequencesAreReplacedAndUndefinedOnesKept) {
  const std::vector<PackageConstant> constants = {{"FIVE", {{"value", "5"}, {"word", "five"}}}, {"e", {{"value", "2.7"}}}};
  std::vector<std::string> undefined;
  EXPECT_EQ(replace_constants("{{FIVE}} {{FIVE.word}} {{e.value}} {{SIX}} {{FIVE.tex}} {{ FIVE }} {{{FIVE}}}",
                              constants, &undefined),
            "5 five 2.7 {{SIX}} {{FIVE.tex}} {{ FIVE }} {5}");
  EXPECT_EQ(undefined, (std::vector<std::string>{"{{SIX}}", "{{FIVE.tex}}"}));
  EXPECT_FALSE(has_constant_sequence("{{ x }} {x} {{1x}}"));
  EXPECT_TRUE(has_constant_sequence("a{{x.y}}b"));
}

// A variant is checked against the value where both read as numbers.
TEST(PackageConstants, VariantsAreReadAsTheNumbersTheyWrite) {
  const std::vector<std::pair<std::string, std::optional<long double>>> numbers = {
      {"5000000", 5000000.0L},   {"5,000,000", 5000000.0L},       {"5{,}000{,}000", 5000000.0L},
      {"5\\,000\\,000", 5e6L}, {"5 \\cdot 10^6", 5e6L},        {"$5 \\times 10^{6}$", 5e6L},
      {"5e6", 5e6L},             {"2^{30}", 1073741824.0L},       {"10^{-6}", 1e-6L},
      {"-1.5", -1.5L},           {"\\num{1'000}", 1000.0L},       {"1\xe2\x80\x89" "000", 1000.0L},
      {"five", std::nullopt},    {"\\frac{1}{2}", std::nullopt}, {"\\textbf{5}", std::nullopt},
      {"1,5", std::nullopt},     {"12,34", std::nullopt},          {"", std::nullopt},
      {"10^99999", std::nullopt}, {"5 000 000", 5e6L},             {"5~000", 5000.0L},
      {"1 2", std::nullopt},     {"12 34", std::nullopt},          {"10 ^ {9}", 1e9L}};
  for (const auto& [text, number] : numbers) {
    auto read = number_written(text);
    ASSERT_EQ(read.has_value(), number.has_value()) << text;
    if (!number) continue;
    EXPECT_NEAR(static_cast<double>(*read), static_cast<double>(*number), 1e-9 * std::abs(static_cast<double>(*number))) << text;
  }
  EXPECT_FALSE(variant_disagrees("5000000", "5 \\cdot 10^{6}"));
  EXPECT_FALSE(variant_disagrees("0.000001", "10^{-6}"));
  EXPECT_FALSE(variant_disagrees("5", "five"));  // no number: not checked
  EXPECT_FALSE(variant_disagrees("abc", "5"));
  EXPECT_TRUE(variant_disagrees("5000000", "5,000,001"));
  EXPECT_TRUE(variant_disagrees("1e9", "10^8"));
}

// A statement's constant sequences: Markdown's commands are none; LaTeX's
// is \constant{...}.
TEST(PackageConstants, StatementSequencesAreFoundInBothKinds) {
  const std::vector<PackageConstant> constants = {{"k", {{"value", "5"}, {"tex", "5"}}}};
  auto shown = [](const std::vector<StatementSequence>& found) {
    std::string out;
    for (const auto& f : found) out += f.written + (f.defined ? "+ " : "- ");
    return out;
  };
  EXPECT_EQ(shown(statement_sequences("{{k}} {{k.tex}} {{nextsample}} {{remainingsamples}} {{m}} {{k}} \\constant{m}",
                                      false, constants)),
            "{{k}}+ {{k.tex}}+ {{m}}- ");
  EXPECT_EQ(shown(statement_sequences("\\constant{k} \\constant{k.tex} \\constant{k.int} {{m}} \\constant{ k }", true,
                                      constants)),
            "\\constant{k}+ \\constant{k.tex}+ \\constant{k.int}- ");
}

// Included files get the constants (include/cpp/ overrides include/default/
// for C++), statements are checked and said not to be replaced, and a
// variant that reads as another number than its value is warned about.
TEST(PackageConstants, IncludedFilesAndStatements) {
  const std::string dir = std::string(FIXTURE_DIR) + "/packages/constants";
  auto r = run_json(dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(verdicts_by_program(problem_of(r)),
            (std::map<std::string, std::string>{{"accepted/capped.cpp", "accepted accepted"},
                                                {"accepted/capped.py", "accepted accepted"}}));
  const std::string w = "crosscheck: warning: " + dir + "/";
  EXPECT_EQ(r.err, w + "problem.yaml:14: constant 'BIG': variant 'typo' (5,000,001) reads as 5000001, not as its "
                       "value 5000000: replaced as written\n" +
                   w + "include/default/bound.py: '{{NINE}}' names no constant: left as it is\n" +
                   w + "statement/problem.en.md: '{{SEVEN}}' names no constant: left as it is\n" +
                   w + "statement/problem.en.tex: '\\constant{SIX}' names no constant: left as it is\n" +
                   w + "statement: the constants of problem.en.md, problem.en.tex are not replaced: crosscheck "
                       "shows no statement (a judge replaces them)\n");
}

// The validators, the checker's arguments in test_group.yaml and a
// submission read {{FIVE}}; an undefined name is said and left.
TEST_F(FormatPackage, ConstantsReachValidatorsSubmissionsAndTestGroups) {
  write("problem.yaml", "name: five\nlimits:\n  time_limit: 2\nconstants:\n  FIVE:\n    value: 5\n    word: five\n");
  write("data/test_group.yaml", "output_validator_args: [--max, \"{{FIVE}}\"]\n");
  write("data/secret/1.in", "3\n");
  write("data/secret/1.ans", "3\n");
  write("data/invalid_input/1.in", "6\n");
  write("input_validators/bounds.py", "import sys\nn = int(input())\nsys.exit(42 if 1 <= n <= {{FIVE}} else 43)\n");
  write("output_validator/check.py",
        "import sys\nok = sys.argv[4:] == ['--max', '{{FIVE}}'] and sys.stdin.read() == open(sys.argv[2]).read()\n"
        "open(sys.argv[3] + 'judgemessage.txt', 'w').write('{{FIVE.word}}\\n')\nsys.exit(42 if ok else 43)\n");
  write("submissions/accepted/up_to_five.py", "# {{SIX}} is not defined\nn = int(input())\nprint(min(n, {{FIVE}}))\n");
  write("submissions/submissions.yaml", "accepted:\n  message: five\n");
  auto r = run_json(dir_);
  EXPECT_EQ(r.status, 0) << r.err;
  auto problem = problem_of(r);
  EXPECT_EQ(verdicts_by_program(problem),
            (std::map<std::string, std::string>{{"accepted/cat", "accepted -"}, {"accepted/up_to_five.py", "accepted -"}}));
  EXPECT_TRUE(nlohmann::json::parse(r.out)["expectations_met"]) << r.out;
  EXPECT_TRUE(err_has(r, "crosscheck: warning: " + dir_ + "/submissions/accepted/up_to_five.py: '{{SIX}}' names no constant: left as it is\n")) << r.err;
}

}  // namespace
}  // namespace crosscheck
