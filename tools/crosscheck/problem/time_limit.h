#pragma once

// The wall-time limit per run, from a manifest's `timelimit` or `--tl`:
// a finite number of seconds, above 0 and at most kMaxTimeLimit (one day).
// Anything else ("inf", "nan", 1e10) is refused rather than turned into a
// deadline that overflows.

#include <string_view>

#include "problem/diagnostic.h"

namespace crosscheck {

inline constexpr double kMaxTimeLimit = 86400;

// The seconds, or why not.
Result<double> parse_time_limit(std::string_view text);

}  // namespace crosscheck
