#pragma once

// Runs the programs of problems over their tests: makes each test's input
// (inline text, generator output or file), runs every program on it in a
// fresh working directory, collects the answers and, where the problem has a
// checker, the checker's verdict. Everything runs on a pool of -j workers.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "matrix/outcome.h"
#include "problem/diagnostic.h"
#include "matrix/progress_listener.h"
#include "problem/manifest.h"
#include "running/temp_dir.h"

namespace crosscheck {

struct Settings {
  std::string bin_dir;
  std::string cache_dir;  // builds of sources (see build_cache.h)
  int jobs = 1;
  std::optional<double> time_limit;  // --tl: overrides the manifests
  double default_time_limit = 10;
  std::optional<double> memory_limit;  // --ml (MiB): overrides the manifests
  std::optional<int> process_limit;    // --pl: overrides the manifests
  double compile_limit = 60;           // CPU seconds per compile
  ProgressListener* progress = nullptr;  // told of every finished run; may be null
  // Sources run as the builds their recipes name (made by `crosscheck
  // build`), without asking for a compiler; compiled only when there is none.
  bool prefer_prebuilt = false;
  ProcessRunner* runner = nullptr;  // starts the runs; null: the system's runner
  // Off for a shard: a package's derived time limit is settled over all its
  // tests when the parts are merged.
  bool settle_time_limit = true;
};

Resolved resolve(const Problem& problem, const Settings& settings);

std::vector<ProblemOutcome> run_matrix(const std::vector<Problem>& problems,
                                       const Settings& settings, const TempRoot& root);

// Makes a test's input file (inline bytes and generator output go to a file
// in root named after the test's line; a file test is used where it is):
// its path, or why there is none (a message without place).
Result<std::string> make_input(const Problem& problem, const TestCase& test,
                               const Resolved& resolved, const TempRoot& root);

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
// written for. A package's `test` brings its own arguments, files and
// output validator arguments.
ProgramRun run_program(const Problem& problem, const Resolved& resolved, std::size_t index,
                       const std::string& input_path, const TempRoot& root,
                       const MainAnswer* main = nullptr, bool judge = true,
                       const TestCase* test = nullptr);

}  // namespace crosscheck
