/*
 * Maps the facts of a run to one verdict, in a fixed order of precedence: compile error, time
 * limit, the other ways to end, and last the answer itself. run_verdict collects the facts from a
 * matrix run and hands them to decide_verdict; judgement_key turns the outcome into a label for
 * comparing.
 */
#include "comparing/verdict.h"

namespace crosscheck {
namespace {

std::optional<Verdict> judge_answer(const RunFacts& f) {
  if (f.has_checker) {
    // A failed checker outranks any word it left on the answer.
    if (f.checker_failed) return Verdict::JudgeError;
    if (!f.checker_accepted) return std::nullopt;
    return *f.checker_accepted ? Verdict::Accepted : Verdict::WrongAnswer;
  }
  if (!f.agrees_with_main) return std::nullopt;
  return *f.agrees_with_main ? Verdict::Accepted : Verdict::WrongAnswer;
}

}  // namespace

std::optional<Verdict> decide_verdict(const RunFacts& f) {
  if (f.compile_error) return Verdict::CompileError;
  switch (f.end) {
    case End::NotStarted:
    case End::Interrupted: return std::nullopt;
    case End::TimeLimit: return Verdict::TimeLimit;
    default: break;
  }
  // Over the CPU limit is TL however the run ended: between two checks, or
  // stopped by the wall clock or another limit after it had gone over.
  if (f.cpu_seconds > f.time_limit) return Verdict::TimeLimit;
  switch (f.end) {
    case End::WallLimit: return Verdict::WallLimit;
    case End::MemoryLimit: return Verdict::MemoryLimit;
    case End::OutputLimit: return Verdict::OutputLimit;
    case End::Signaled: return Verdict::RuntimeError;
    case End::Exited:
      // A nonzero exit code settles the verdict, so the answer is judged only after a clean exit.
      if (f.code != 0) return Verdict::RuntimeError;
      return judge_answer(f);
    default: return std::nullopt;
  }
}

}  // namespace crosscheck

namespace crosscheck {

std::optional<Verdict> run_verdict(const ProgramRun& run, double time_limit, bool has_checker,
                                   std::optional<bool> agrees_with_main) {
  // Must come before the ran() test, which would otherwise return no verdict for a program that
  // does not compile.
  if (run.skip == Skip::CompileError) return Verdict::CompileError;
  if (!run.ran()) return std::nullopt;
  RunFacts f;
  f.end = run.result.end;
  f.code = run.result.code;
  f.cpu_seconds = run.result.seconds;
  f.time_limit = time_limit;
  f.has_checker = has_checker;
  if (run.check) {
    f.checker_failed = run.check->failed;
    f.checker_accepted = run.check->accepted;
  }
  f.agrees_with_main = agrees_with_main;
  return decide_verdict(f);
}

std::string judgement_key(const ProgramRun& run, std::optional<Verdict> verdict) {
  if (!run.ran()) return "";  // a compile error too: nothing ran to compare
  // The verdict goes first because a run can end normally and still be over the CPU limit.
  if (verdict) return std::string(verdict_name(*verdict).table);
  return run.result.ok() ? "answered" : short_end(run.result);
}

}  // namespace crosscheck
