#pragma once

// Runs the programs of problems over their tests: makes each test's input
// (inline text, generator output or file), runs every program on it in a
// fresh working directory, collects the answers and, where the problem has a
// checker, the checker's verdict. Everything runs on a pool of -j workers.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "problem/manifest.h"
#include "problem/sources.h"
#include "running/default_output_validator.h"
#include "running/process.h"
#include "running/temp_dir.h"
#include "running/validity.h"

namespace crosscheck {

class Progress;

struct Settings {
  std::string bin_dir;
  std::string cache_dir;  // builds of sources (see build_cache.h)
  int jobs = 1;
  std::optional<double> time_limit;  // --tl: overrides the manifests
  double default_time_limit = 10;
  std::optional<double> memory_limit;  // --ml (MiB): overrides the manifests
  std::optional<int> process_limit;    // --pl: overrides the manifests
  double compile_limit = 60;           // CPU seconds per compile
  Progress* progress = nullptr;      // told of every finished run; may be null
  // Sources run as the builds their recipes name (made by `crosscheck
  // build`), without asking for a compiler; compiled only when there is none.
  bool prefer_prebuilt = false;
  // Off for a shard: a package's derived time limit is settled over all its
  // tests when the parts are merged.
  bool settle_time_limit = true;
};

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
  std::optional<DefaultValidatorOptions> default_validator;  // the problem uses the built-in one
  std::vector<std::string> errors;

  // A request to run one of the problem's programs under its limits; its
  // tools (generators, validator, checker) get at least kToolMemoryLimit.
  RunRequest request(const std::string& program, bool tool = false) const;
};

Resolved resolve(const Problem& problem, const Settings& settings);

// Path of a program named in a manifest: bin/NAME, or a path relative to the
// problem's folder when the name holds a '/'.
std::string program_path(const Problem& problem, const std::string& name,
                         const std::string& bin_dir);

struct CheckVerdict {
  bool accepted = false;
  bool failed = false;  // the checker itself did not work (crash, TL, exit 3)
  std::string comment;  // its one-line comment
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

std::vector<ProblemOutcome> run_matrix(const std::vector<Problem>& problems,
                                       const Settings& settings, const TempRoot& root);

// Makes a test's input file (inline bytes and generator output go to a file
// in root named after the test's line; a file test is used where it is);
// returns its path, or "" with *error set.
std::string make_input(const Problem& problem, const TestCase& test, const Resolved& resolved,
                       const Settings& settings, const TempRoot& root, std::string* error);

// Main's answer to a test, the checker's third argument when the problem
// has a main program; main's own answer is checked against itself.
struct MainAnswer {
  std::string path;     // the answer file; empty: there is none
  std::string missing;  // then why
};

bool checker_needs_main(const Problem& problem);

// Keeps main's answer from its run in a file at path.
MainAnswer keep_main_answer(const Problem& problem, const ProgramRun& main_run,
                            const std::string& path);

// Runs main on a test before the others (its slot of to.runs gets the run)
// and keeps its answer in a folder of root for the checker.
MainAnswer run_main_first(const Problem& problem, const Resolved& resolved, TestOutcome& to,
                          const std::string& input_path, const TempRoot& root);

// The answer a package test's output is judged against: its .ans file.
// Empty for a test without one.
MainAnswer package_answer(const Problem& problem, const TestCase& test);

// Runs a package's output check: the output validator on a given output;
// "" when it answers as the case expects, else why not.
std::string run_output_case(const Problem& problem, const Resolved& resolved,
                            const OutputCase& c, const TempRoot& root);

// Runs program number `index` of a problem on an input file; `main` is
// main's answer when the checker needs it and this is not main's run (for a
// package, the test's answer file). The checker judges the answer only when
// `judge` is set: a test marked invalid is outside what the checker is
// written for.
ProgramRun run_program(const Problem& problem, const Resolved& resolved, std::size_t index,
                       const std::string& input_path, const TempRoot& root,
                       const MainAnswer* main = nullptr, bool judge = true);

}  // namespace crosscheck
