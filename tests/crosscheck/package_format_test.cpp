// What the package format allows, run as users run it, on packages written
// here: the format's four verdicts (ML and OL are RTE for a package's rules),
// an empty .in, the format's limits, submissions.yaml in full, constants and
// the two-phase time limit of a package without limits.time_limit.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace crosscheck
