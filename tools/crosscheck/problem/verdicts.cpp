/*
 * Maps each verdict to its report names and `expect` bit through one constant table, and to the
 * coarser package verdicts through a switch whose result also picks the format's word.
 */
#include "problem/verdicts.h"

#include <array>

namespace crosscheck {
namespace {

// verdict_name indexes this by the enum's value, so the rows must stay in the enum's order:
// MemoryLimit is 4 and finds the fifth row.
constexpr std::array<VerdictName, 9> kVerdicts{{
    {Verdict::Accepted, "ok", "accepted", "accepted", "accepted", kAccepted},
    {Verdict::WrongAnswer, "WA", "wrong answer", "wrong_answer", "wrong", kWrong},
    {Verdict::TimeLimit, "TL", "time limit", "time_limit", "tl", kOverTime},
    {Verdict::WallLimit, "WALL", "wall-clock limit", "wall_limit", "tl", kOverTime},
    {Verdict::MemoryLimit, "ML", "memory limit", "memory_limit", "ml", kOverMemory},
    {Verdict::OutputLimit, "OL", "output limit", "output_limit", "crash", kCrash},
    {Verdict::RuntimeError, "RE", "runtime error", "runtime_error", "crash", kCrash},
    {Verdict::CompileError, "CE", "compile error", "compile_error", "", 0},
    {Verdict::JudgeError, "FAIL", "judge error", "judge_error", "", 0},
}};

}  // namespace

std::span<const VerdictName> verdict_table() { return kVerdicts; }

const VerdictName& verdict_name(Verdict v) { return kVerdicts[static_cast<std::size_t>(v)]; }

// Differs from the table's expect_bit for MemoryLimit: kOverMemory there, kCrash here.
unsigned package_verdict(Verdict v) {
  switch (v) {
    case Verdict::Accepted: return kAccepted;
    case Verdict::WrongAnswer: return kWrong;
    case Verdict::TimeLimit:
    case Verdict::WallLimit: return kOverTime;
    case Verdict::MemoryLimit:
    case Verdict::OutputLimit:
    case Verdict::RuntimeError: return kCrash;
    case Verdict::CompileError:
    case Verdict::JudgeError: return 0;
  }
  return 0;
}

// WallLimit becomes kOverTime and so "TLE"; CompileError becomes 0 and falls to the default.
std::string_view package_verdict_word(Verdict v) {
  switch (package_verdict(v)) {
    case kAccepted: return "AC";
    case kWrong: return "WA";
    case kOverTime: return "TLE";
    case kCrash: return "RTE";
    default: return "";
  }
}

}  // namespace crosscheck
