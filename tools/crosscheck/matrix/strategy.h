#pragma once

// How a test reaches a program and how its answer is collected: one
// strategy per kind of problem. The batch problem gives the test on standard
// input and takes standard output; the map problem puts the test in map.in,
// takes map.out and keeps standard error as progress lines. The pipeline
// (pipeline.h) asks the problem's strategy to run each program; reports,
// approvals, stress and export ask it what its answers look like instead of
// testing the problem's mode. A new kind of problem is one strategy here.

#include <string>
#include <vector>

#include "matrix/judge.h"
#include "matrix/outcome.h"

namespace crosscheck {

// What is kept of an interactive run's conversation: the last bytes of each
// direction, and of them the last lines, each shown up to a few characters.
constexpr std::size_t kConversationKept = 256;
constexpr std::size_t kConversationLines = 3;
constexpr std::size_t kConversationLineShown = 40;

class RunStrategy {
 public:
  virtual ~RunStrategy() = default;

  // Its name in JSON: "stdin", "map", "interactive".
  virtual const char* name() const = 0;

  // Runs the program of `request` (program, arguments, limits and cwd, the
  // run's fresh folder, already set) on the test's input file, and fills in
  // run.result and the answer.
  virtual void run(ProcessRunner& runner, RunRequest request, const std::string& input,
                   ProgramRun& run) const = 0;

  // True when the run itself is judged (an interactive run): the pipeline
  // calls run_judged, which fills run.check too, in place of run and the judge.
  virtual bool judges_in_run() const { return false; }
  virtual void run_judged(ProcessRunner&, RunRequest, const JudgeCall&, ProgramRun&) const {}

  // What an answer is made of, for headers ({"map.out", "progress lines"});
  // empty for standard output, which headers do not mention.
  virtual std::vector<std::string> answer_parts() const { return {}; }

  // A normally ended run's answer in a few characters for its cell ("Yes/6"),
  // where the group letter alone says too little; "" otherwise.
  virtual std::string cell_note(const ProgramRun&) const { return ""; }

  // A judged run's passes in a few characters for its cell ("2p"), for a
  // problem of several passes; "" otherwise.
  virtual std::string pass_note(const ProgramRun&) const { return ""; }

  // A normally ended run's answer in words: its bytes, quoted, and what else
  // the strategy collected.
  virtual std::string describe(const ProgramRun& run) const;

  // The end of a rejected run's conversation in words ("last sent: ...;
  // last received: ..."); "" for an accepted run or one that talked with
  // nobody.
  virtual std::string conversation(const ProgramRun&) const { return ""; }

  // Why a normally ended run gave no answer to judge others by ("wrote no
  // map.out"); "" when it gave one.
  virtual std::string missing_answer(const ProgramRun&) const { return ""; }
};

// The strategy's answer parts joined by `separator`; "" for standard output.
std::string answer_parts_text(const RunStrategy& strategy, const std::string& separator);

// The strategy of a problem's kind; lives as long as the program.
const RunStrategy& strategy_of(RunMode mode);
const RunStrategy& strategy_of(const Problem& problem);

}  // namespace crosscheck
