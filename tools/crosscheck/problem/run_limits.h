#pragma once

// The memory and process limits per run, from a manifest's `memlimit MB` and
// `proclimit N` or the options --ml and --pl, checked like the time limit:
// a memory limit is a finite number of MiB from 1 to kMaxMemoryLimit, a
// process limit a whole number from 1 to kMaxProcessLimit. Anything else is
// refused rather than turned into a limit nobody meant.

#include <cstddef>
#include <string>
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

// What a run's working folder and /tmp may hold together, written while it
// runs (`writelimit MB`, `writefiles N`, --write-limit, --write-files): by
// default the output cap (a package's limits.output) and 16384 files.
inline constexpr int kDefaultWriteFiles = 16384;
inline constexpr int kMaxWriteFiles = 1000000;
// The most variables a manifest or the command line adds (the launcher's
// kMaxRunEnv).
inline constexpr std::size_t kMostRunVariables = 64;

// The MiB, or why not.
Result<double> parse_memory_limit(std::string_view text);
// The write limit's MiB (1 to kMaxMemoryLimit), or why not.
Result<double> parse_write_limit(std::string_view text);
// The most files a run may write, 1 to kMaxWriteFiles, or why not.
Result<int> parse_write_files(std::string_view text);
// A variable for the runs' environment (`env NAME=VALUE`, --env): NAME a
// letter or '_' then letters, digits and '_', never PATH, HOME or LANG (the
// fixed ones); VALUE as written, without a NUL byte. The text, or why not.
Result<std::string> parse_run_variable(std::string_view text);
// The name of a checked NAME=VALUE.
inline std::string_view variable_name(std::string_view variable) { return variable.substr(0, variable.find('=')); }
// The count, or why not.
Result<int> parse_process_limit(std::string_view text);

}  // namespace crosscheck
