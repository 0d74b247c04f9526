#pragma once

// The short texts of a matrix cell, shared by the terminal and HTML views,
// the stress report, the time advice and approved files.

#include <string>

#include "matrix/outcome.h"
#include "matrix/strategy.h"

namespace crosscheck {

std::string format_seconds(double seconds);  // "3.2ms", "41ms", "1.25s"
std::string format_kb(long kb);              // "812K", "3.4M", "1.2G"
// "WA", "ok", ... for a judged run, else the strategy's note ("Yes/6").
std::string run_note(const ProgramRun& run, const RunStrategy& strategy);

}  // namespace crosscheck
