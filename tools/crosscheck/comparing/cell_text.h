#pragma once

// The short texts of a matrix cell, shared by the terminal and HTML views,
// the stress report, the time advice and approved files.

#include <string>

#include "matrix/outcome.h"

namespace crosscheck {

std::string format_seconds(double seconds);  // "3.2ms", "41ms", "1.25s"
std::string format_kb(long kb);              // "812K", "3.4M", "1.2G"
std::string run_note(const ProgramRun& run, bool map_mode);  // "Yes/6", "WA", ...

}  // namespace crosscheck
