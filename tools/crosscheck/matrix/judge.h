#pragma once

// What an answer is worth: one judge per convention. Without a checker,
// answers are judged by their agreement with main's (comparing/ groups them);
// a manifest's checker says 0 (accepted) or 1, 2 (rejected); a package's
// output validator says 42 or 43 and may leave a comment and a score in a
// feedback folder; the built-in default output validator compares with the
// test's answer file. The pipeline (pipeline.h) asks the problem's judge
// for each answer; stress and the reports ask it whether answers have
// verdicts of their own.

#include <string>
#include <vector>

#include "matrix/outcome.h"

namespace crosscheck {

// The answer a test's outputs are judged against: main's (kept in a file of
// its own) or a package test's answer file.
struct MainAnswer {
  std::string path;     // the answer file; empty: there is none
  std::string missing;  // then why
  std::string own_dir;  // the folder made for main's answer, removed with it; "" for a test's file
};

// One answer to judge.
struct JudgeCall {
  const Problem& problem;
  const Resolved& resolved;
  const std::string& input_path;  // the test's input
  const std::string& answer;      // the answer's bytes
  const std::string& dir;         // the run's folder: the checker works there
  const MainAnswer* main;         // what it is judged against; null: nothing (main's own run)
  // A package test's own output_validator_args, in place of the package's; null: none.
  const std::vector<std::string>* own_args = nullptr;
};

class Judge {
 public:
  virtual ~Judge() = default;

  // True when every answer gets a verdict of its own; false when answers
  // are judged by agreeing with main's.
  virtual bool checks_answers() const = 0;

  // Whether an answer judged against `main` (null: none) is checked at all.
  virtual bool checks(const Resolved& resolved, const MainAnswer* main) const = 0;

  virtual CheckVerdict check(const JudgeCall& call) const = 0;

  // Who judges, in messages: "the output validator".
  virtual std::string who() const = 0;
};

// The request that runs the problem's checker (its own arguments first,
// under the tool limits) in the call's folder.
RunRequest checker_request(const JudgeCall& call);

// A package output validator's verdict from how it ended and what it left in
// its feedback folder: 42 accepts, 43 rejects, anything else is a failure;
// judgemessage.txt is the comment, score_multiplier.txt the share.
CheckVerdict feedback_verdict(RunResult run, const std::string& feedback);

// The judge of a problem's convention; lives as long as the program.
const Judge& judge_of(const Problem& problem);

// Whether the problem's checker reads main's answer (CHECKER INPUT OUTPUT
// ANSWER, ANSWER being the reference solution's): it has a checker and a
// main program among its programs.
bool checker_needs_main(const Problem& problem);

}  // namespace crosscheck
