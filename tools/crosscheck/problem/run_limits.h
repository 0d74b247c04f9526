#pragma once

// The memory and process limits per run, from a manifest's `memlimit MB` and
// `proclimit N` or the options --ml and --pl, checked like the time limit:
// a memory limit is a finite number of MiB from 1 to kMaxMemoryLimit, a
// process limit a whole number from 1 to kMaxProcessLimit. Anything else is
// refused rather than turned into a limit nobody meant.

#include <string_view>

#include "problem/diagnostic.h"

namespace crosscheck {

// Every checked-in problem fits well below these.
inline constexpr double kDefaultMemoryLimit = 1024;  // MiB
inline constexpr int kDefaultProcessLimit = 64;       // processes and threads at once
inline constexpr double kMaxMemoryLimit = 1 << 20;   // MiB: 1 TiB
inline constexpr int kMaxProcessLimit = 100000;

// Compilers and the problem's own tools (generators, validators, checkers)
// get at least this much memory, what problem packages assume.
inline constexpr double kToolMemoryLimit = 2048;  // MiB

// The MiB, or why not.
Result<double> parse_memory_limit(std::string_view text);
// The count, or why not.
Result<int> parse_process_limit(std::string_view text);

}  // namespace crosscheck
