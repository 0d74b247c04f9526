// A package test's settings at every level: the fixture packages/arguments
// (a group's output_validator_args, input_validator_args of data/, of a
// group as a mapping by validator name and of an invalid_input folder, a
// test's args from NAME.yaml, NAME.files in the working folder), and
// packages written here: a test's unknown key, legacy validator_flags and
// testdata.yaml flags, keys that are named as not applied.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace crosscheck {
namespace {
namespace fs = std::filesystem;

support::RunResult run_json(const std::string& dir) {
  return support::run("crosscheck", {"-j", "2", "--json", "run", dir});
}

// Per test: its validity, then each program's verdict.
std::vector<std::string> verdict_rows(const nlohmann::json& problem) {
  std::vector<std::string> rows;
  for (const auto& t : problem["tests"]) {
    std::string row = t["text"].get<std::string>() + " " + t["validity"]["verdict"].get<std::string>();
    for (const auto& r : t["runs"]) row += " " + (r["verdict"].is_null() ? std::string("-") : r["verdict"].get<std::string>());
    rows.push_back(row);
  }
  return rows;
}

TEST(PackageConfig, ArgumentsAndFilesOfEveryLevelApply) {
  auto r = run_json(std::string(FIXTURE_DIR) + "/packages/arguments");
  EXPECT_EQ(r.status, 0) << r.err;
  auto doc = nlohmann::json::parse(r.out);
  const auto& problem = doc["problems"][0];
  // accepted/solve, then wrong_answer/plain, which ignores arguments and files
  // and is accepted on loose/1 only by the group's float tolerance.
  EXPECT_EQ(verdict_rows(problem), (std::vector<std::string>{
                                       "data/sample/1.in valid accepted accepted",
                                       "data/secret/args/1.in valid accepted wrong_answer",
                                       "data/secret/files/1.in valid accepted wrong_answer",
                                       "data/secret/loose/1.in valid accepted accepted",
                                       "data/secret/plain/1.in valid accepted accepted",
                                       "data/secret/tight/1.in valid accepted accepted",
                                       "data/invalid_input/tight/1.in invalid - -"}));
  EXPECT_TRUE(doc["expectations_met"]);
  EXPECT_EQ(r.err, "");
}

class ConfiguredPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path() + "/p";
    fs::create_directories(dir_ + "/data/secret");
    fs::create_directories(dir_ + "/submissions/accepted");
    write("submissions/accepted/half", "#!/bin/sh\necho 0.5\n");
    fs::permissions(dir_ + "/submissions/accepted/half", fs::perms::owner_exec, fs::perm_options::add);
    write("data/secret/1.in", "1\n");
    write("data/secret/1.ans", "0.5000001\n");
  }
  void write(const std::string& rel, const std::string& text) { support::write_file(dir_ + "/" + rel, text); }
  support::TempDir tmp_;
  std::string dir_;
};

// Legacy packages give the default validator's arguments in problem.yaml's
// validator_flags, and a folder's in testdata.yaml's output_validator_flags.
TEST_F(ConfiguredPackage, LegacyFlagsReachTheDefaultValidator) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"problem.yaml", "name: legacy\nproblem_format_version: legacy\nvalidator_flags: float_tolerance 1e-6\nlimits:\n  time_multiplier: 3\n"},
      {"data/secret/testdata.yaml", "output_validator_flags: float_tolerance 1e-6\n"},
  };
  for (const auto& [file, text] : cases) {
    write("problem.yaml", "name: legacy\nlimits:\n  time_limit: 1\n");
    fs::remove(dir_ + "/data/secret/testdata.yaml");
    write(file, text);
    auto r = run_json(dir_);
    EXPECT_EQ(r.status, 0) << file << r.err;
    auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(verdict_rows(doc["problems"][0]), (std::vector<std::string>{"data/secret/1.in unchecked accepted"})) << file;
  }
}

// Legacy input_validator_flags: one string for every validator, or
// {name, flags} for the named one (the others get none).
TEST_F(ConfiguredPackage, LegacyInputValidatorFlagsReachTheValidators) {
  write("problem.yaml", "name: legacy\nproblem_format_version: legacy\nlimits:\n  time_limit: 1\n");
  fs::create_directories(dir_ + "/input_validators");
  write("input_validators/bounds.py",
        "import sys\nn = int(input())\nsys.exit(42 if sys.argv[1:] == ['--max', '1'] and n <= 1 else 43)\n");
  for (const auto& [flags, validity] : std::vector<std::pair<std::string, std::string>>{
           {"input_validator_flags: --max 1\n", "valid"},
           {"input_validator_flags:\n  name: bounds\n  flags: --max 1\n", "valid"},
           {"input_validator_flags:\n  name: other\n  flags: --max 1\n", "invalid"}}) {
    write("data/secret/testdata.yaml", "output_validator_flags: float_tolerance 1e-6\n" + flags);
    auto r = run_json(dir_);
    EXPECT_EQ(r.status, validity == "valid" ? 0 : 2) << flags << r.err;
    auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["problems"][0]["tests"][0]["validity"]["verdict"], validity) << flags << r.err;
  }
}

TEST_F(ConfiguredPackage, ATestsUnknownKeyIsAnErrorAndUnappliedKeysAreNamed) {
  write("problem.yaml", "name: x\nlimits:\n  time_limit: 1\n");
  write("data/secret/1.yaml", "output_validator_args: [float_tolerance, \"1e-6\"]\ncolour: red\n");
  write("data/secret/test_group.yaml", "input_visualizer_args: [--big]\nfull_feedback: true\n");
  auto r = run_json(dir_);
  EXPECT_EQ(r.status, 2) << r.err;
  const std::string p = dir_ + "/data/secret/";
  for (const std::string& line : {
           "crosscheck: " + p + "1.yaml:2: unknown key 'colour' of a test's configuration (args, input_validator_args, "
               "output_validator_args, input_visualizer_args, output_visualizer_args, full_feedback, hint, description)\n",
           "crosscheck: warning: " + p + "test_group.yaml:1: 'input_visualizer_args' is not applied: crosscheck runs no visualizer\n"}) {
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n---\n" << r.err;
  }
  auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(verdict_rows(doc["problems"][0]), (std::vector<std::string>{"data/secret/1.in unchecked accepted"}));
}

// Every key of problem.yaml is applied, describes the problem, or is named in
// one line; here the keys that describe go silently and four lines are said.
TEST_F(ConfiguredPackage, EveryKeyOfProblemYamlIsAppliedOrNamed) {
  write("data/secret/1.ans", "0.5\n");
  write("problem.yaml",
        "problem_format_version: 2030-01\ntype: pass-fail\nname:\n  en: Keys\n"
        "uuid: 0f6a3c2e-0000-4000-8000-000000000000\nversion: \"1.0\"\ncredits:\n  authors: [Ada]\n"
        "source: NWERC\nlicense: cc by-sa\nrights_owner: Ada\nembargo_until: 2030-01-01\nkeywords: [sum]\n"
        "languages: all\nallow_file_writing: true\nconstants:\n  N: 3\nlimits:\n  time_limit: 1\n"
        "  time_multipliers:\n    ac_to_time_limit: 2\n    slack: 3\ngrading:\n  objective: max\n");
  auto r = run_json(dir_);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string w = "crosscheck: warning: " + dir_ + "/";
  EXPECT_EQ(r.err, w + "problem.yaml:1: problem_format_version '2030-01' is not one crosscheck knows (2025-09, "
                       "2023-07-draft, legacy): read as 2025-09\n" +
                   w + "problem.yaml:22: unknown time multiplier 'slack': left aside\n" +
                   w + "problem.yaml:24: 'grading' is not applied: scores are the sum of the groups' scores, highest best\n" +
                   w + "input_validators: none: the inputs are not validated\n");
}

// Every key of a test_group.yaml is applied or named in one line, in every
// folder: the scoring keys only where a score is made (data/secret and its
// groups, of a scoring package), a key the format does not know anywhere.
TEST_F(ConfiguredPackage, EveryKeyOfAGroupFileIsAppliedOrNamed) {
  write("problem.yaml", "name: x\nlimits:\n  time_limit: 1\n");
  fs::create_directories(dir_ + "/data/sample");
  fs::create_directories(dir_ + "/data/secret/sub");
  fs::create_directories(dir_ + "/data/invalid_input");
  write("data/sample/1.in", "1\n");
  write("data/sample/1.ans", "0.5\n");
  write("data/secret/sub/2.in", "1\n");
  write("data/secret/sub/2.ans", "0.5\n");
  write("data/invalid_input/1.in", "x\n");
  write("data/test_group.yaml", "max_score: 7\ncolour: black\noutput_validator_args: [float_tolerance, \"1e-6\"]\n");
  write("data/secret/test_group.yaml", "max_score: 9\nscore_aggregation: min\ncolour: white\nfull_feedback: false\n");
  write("data/secret/sub/test_group.yaml", "max_score: 5\ncolour: blue\nfull_feedback: 3\n");
  write("data/sample/test_group.yaml", "max_score: 5\nrequire_pass: [secret]\ncolour: red\nfull_feedback: true\n");
  write("data/invalid_input/test_group.yaml", "score_aggregation: sum\ncolour: green\n");
  auto r = run_json(dir_);
  EXPECT_EQ(r.status, 2) << r.err;
  const std::string w = "crosscheck: warning: " + dir_ + "/data/";
  for (const std::string& line : {
           w + "test_group.yaml:1: 'max_score' is not applied: only data/secret and its test groups are scored\n",
           w + "test_group.yaml:2: 'colour' is not applied yet\n",
           w + "secret: max_score in a pass-fail package is left aside\n",
           w + "secret: score_aggregation of data/secret in a pass-fail package is left aside\n",
           w + "secret/test_group.yaml:3: unknown key 'colour': left aside\n",
           w + "secret/sub/test_group.yaml:2: 'colour' is not applied to a group\n",
           w + "secret/sub: max_score in a pass-fail package is left aside\n",
           "crosscheck: " + dir_ + "/data/secret/sub/test_group.yaml:3: 'full_feedback' must be true or false\n",
           w + "sample/test_group.yaml:1: 'max_score' is not applied: the format permits it not in data/sample\n",
           w + "sample/test_group.yaml:2: 'require_pass' is not applied: the format permits it not in data/sample\n",
           w + "sample/test_group.yaml:3: unknown key 'colour': left aside\n",
           w + "invalid_input/test_group.yaml:1: 'score_aggregation' is not applied: only data/secret and its test groups "
               "are scored\n",
           w + "invalid_input/test_group.yaml:2: unknown key 'colour': left aside\n"}) {
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n---\n" << r.err;
    EXPECT_EQ(r.err.find(line), r.err.rfind(line)) << "said twice: " << line;
  }
  // These and the line that no input validator is there: nothing else is said.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 14) << r.err;
}

}  // namespace
}  // namespace crosscheck
