#pragma once

// The steps every test of a problem goes through, written once and used by
// `run` (and its shards), `stress` and `export`: make the input, validate
// it, find what the outputs are judged against (a package test's answer
// file, or main's answer from a run of main first), run each program
// through the problem's strategy (strategy.h) and judge its answer with the
// problem's judge (judge.h). A test that stress reports and run runs again
// gets the same verdicts; the answers export writes are main's runs here.

#include <optional>
#include <string>
#include <vector>

#include "matrix/judge.h"
#include "matrix/outcome.h"
#include "matrix/strategy.h"
#include "matrix/validity.h"
#include "problem/diagnostic.h"
#include "running/temp_dir.h"

namespace crosscheck {

// What is wrong with main's run as the source of an answer, or "" when
// its answer can be used. A reference for the judge needs a normal end with
// an answer; an exported answer must also have been accepted by the checker,
// and its reasons say more.
enum class MainUse { Reference, Export };
std::string main_answer_fault(const Problem& problem, const ProgramRun& main_run, MainUse use);

class TestPipeline {
 public:
  TestPipeline(const Problem& problem, const Resolved& resolved, const TempRoot& root)
      : problem_(problem), resolved_(resolved), root_(root),
        strategy_(strategy_of(problem)), judge_(judge_of(problem)) {}

  const RunStrategy& strategy() const { return strategy_; }
  const Judge& judge() const { return judge_; }

  // The test's input file: inline bytes and a generator's output are
  // written to a file of the temporary root, a file test is used where it
  // is; or why there is none (a message without place).
  Result<std::string> make_input(const TestCase& test) const;

  // Runs a generator of the problem (its resolved command) with further
  // arguments, in a folder of its own, under the tool limits.
  RunResult run_generator(const Command& generator, const std::vector<std::string>& args) const;

  // The validators' verdict on an input file; a package test (`test`) may
  // give them arguments of its own.
  Validity validate(const std::string& input, const TestCase* test = nullptr) const;

  // Whether main runs on a test before the others, for its answer is what
  // theirs are judged against (`test` null: a test made by stress).
  bool main_runs_first(const TestCase* test) const;

  // What the outputs of a test are judged against, found before the
  // programs run: a package test's answer file, or main's answer, for which
  // main runs first into `main_run` (unless it does not run the test, as
  // main_run's skip says). nullopt when nothing is needed: answers agree or
  // not among themselves, or the test (`test` null: a test made by stress)
  // is marked invalid and nothing is judged.
  // With run_main false, main_run is main's run already (taken from the
  // run store), and main is not run again.
  std::optional<MainAnswer> reference(const TestCase* test, const std::string& input,
                                      ProgramRun& main_run, bool run_main = true) const;

  // Removes the file that reference() made for main's answer.
  void discard(const MainAnswer& answer) const;

  // Runs program number `index` of the problem on an input file in a fresh
  // folder and judges its answer against `main` when `judge` is set (a test
  // marked invalid is outside what the checker is written for); `main` null:
  // main's own run, judged against itself where the checker needs it. A
  // package's `test` brings its own arguments, files and output validator
  // arguments.
  ProgramRun run_program(std::size_t index, const std::string& input,
                         const MainAnswer* main = nullptr, bool judge = true,
                         const TestCase* test = nullptr) const;

  // A package's output check: the output validator on a given output; done
  // when it answers as the case expects, else why not.
  Status run_output_case(const OutputCase& c) const;

  // The index of main among the problem's programs (checker_needs_main holds).
  std::size_t main_index() const;

 private:
  const Problem& problem_;
  const Resolved& resolved_;
  const TempRoot& root_;
  const RunStrategy& strategy_;
  const Judge& judge_;
};

}  // namespace crosscheck
