#pragma once

// The data model of a cross-check: per problem its programs resolved to
// commands under its limits, and per test the input's validity and every
// program's run, answer and checker verdict. The matrix fills it in (see
// execute.h); comparing, reporting and part files read it.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "building/sources.h"
#include "matrix/validity.h"
#include "problem/manifest.h"
#include "running/default_output_validator.h"
#include "running/process.h"
#include "running/process_runner.h"

namespace crosscheck {

// A problem's programs and checker as paths; "" where one is not found.
struct Resolved {
  std::vector<std::string> programs;
  std::string checker;
  std::string validator;
  std::map<std::string, Command> commands;  // every program word: how it runs
  double time_limit = 10;
  // A package without a time limit: the runs get time_limit, and the limit
  // their verdicts are judged by is derived from them afterwards
  // (package_time_limit.h), said in time_limit_note.
  bool derive_time_limit = false;
  std::string time_limit_note;
  double memory_limit = kDefaultMemoryLimit;  // MiB
  int process_limit = kDefaultProcessLimit;
  // Bytes a program's run may write (stdout + stderr, and any one file): a
  // package's limits.output, else 64 MiB.
  std::size_t output_limit = RunRequest{}.output_limit;
  // A package's submissions: the wall-clock stop counts this much idle
  // time past the CPU limit at most (0: kWallFactor times the limit).
  double idle_allowance = 0;
  // A package's output validator: its limits.validation_time (CPU
  // seconds), validation_memory and validation_output (MiB); 0 where not given.
  double validation_time = 0, validation_memory = 0, validation_output = 0;
  std::optional<DefaultValidatorOptions> default_validator;  // the problem uses the built-in one
  std::vector<std::string> errors;
  ProcessRunner* runner = &system_runner();  // starts every run of the problem; never null

  // A request to run one of the problem's programs under its limits; its
  // tools (generators, validator, checker) get at least kToolMemoryLimit.
  RunRequest request(const std::string& program, bool tool = false) const;
};

struct CheckVerdict {
  bool accepted = false;
  bool failed = false;  // the checker itself did not work (crash, TL, exit 3)
  std::string comment;  // its one-line comment
  std::string judge_message;  // a package output validator's judgemessage.txt (up to 64 KiB)
  // A package output validator's score for an accepted answer, as a share
  // of the test's worth from 0 to 1 (score_multiplier.txt); nullopt: full.
  std::optional<double> score_share;
  RunResult run;
};

enum class Skip { None, NotSelected, Unavailable, CompileError };

struct ProgramRun {
  std::string program;
  Skip skip = Skip::None;
  RunResult result;
  std::string answer;                 // compared bytes: standard output, or map.out
  bool answer_missing = false;        // map mode: no map.out was written
  std::vector<std::string> progress;  // map mode: the progress lines
  std::optional<CheckVerdict> check;

  bool ran() const { return skip == Skip::None; }
};

struct TestOutcome {
  const TestCase* test = nullptr;
  std::string error;  // why the input could not be made (nothing ran then)
  std::size_t input_size = 0;
  std::string input;  // the input's first bytes, for messages
  Validity validity;  // the validator's verdict on the input
  std::vector<ProgramRun> runs;  // one per program, in manifest order
};

struct ProblemOutcome {
  const Problem* problem = nullptr;
  Resolved resolved;
  std::vector<TestOutcome> tests;
  std::vector<std::string> output_case_errors;  // one per OutputCase: "" when it held

  // Every error: manifest, missing programs, failed tests and checkers.
  std::vector<std::string> errors() const;
};

}  // namespace crosscheck
