#pragma once

// The verdicts a run can get, with their names in every report and the word
// an `expect` line uses for each: one table. How a run gets its verdict is
// decided in comparing/verdict.h.

#include <span>
#include <string_view>

namespace crosscheck {

enum class Verdict {
  Accepted,      // the checker accepts, or the answer agrees with main's
  WrongAnswer,   // the checker rejects, or the answer differs from main's
  TimeLimit,     // over the CPU-time limit
  WallLimit,     // stopped by the wall clock, under the CPU-time limit
  MemoryLimit,   // killed at its memory limit
  OutputLimit,   // wrote more than the output cap
  RuntimeError,  // any other abnormal end: a signal or a non-zero exit status
  CompileError,  // the program could not be built (or, for Python, parsed)
  JudgeError,    // the checker itself failed on the answer
};

// Bits of the words an `expect` line uses.
enum ExpectBits : unsigned {
  kAccepted = 1,
  kWrong = 2,
  kOverTime = 4,
  kCrash = 8,
  kOverMemory = 16,
  kFails = kWrong | kOverTime | kCrash | kOverMemory,
};

struct VerdictName {
  Verdict verdict;
  std::string_view table;   // the terminal table and the approved file
  std::string_view html;    // the page
  std::string_view json;    // --json
  std::string_view expect;  // the `expect` word that covers it; "" none
  unsigned expect_bit;      // its ExpectBits; 0 none
};

// Every verdict once, in the order above.
std::span<const VerdictName> verdict_table();
const VerdictName& verdict_name(Verdict v);

// The problem package format's four verdicts, as the bits of the `expect`
// words they match: AC kAccepted, WA kWrong, TLE kOverTime (TL and WALL),
// RTE kCrash (RE, ML and OL: a run over the memory or output limit is a run
// time error for the format). 0 for CE and FAIL, which have no word there.
unsigned package_verdict(Verdict v);

// The same as the format's word: "AC", "WA", "TLE", "RTE"; "" for CE, FAIL.
std::string_view package_verdict_word(Verdict v);

}  // namespace crosscheck
