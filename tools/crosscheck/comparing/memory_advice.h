#pragma once

// Beside the time advice: the largest peak memory of the programs expected
// accepted (main among them) against the problem's memory limit.

#include <string>
#include <vector>

namespace crosscheck {

struct ProgramSummary;

struct MemoryAdvice {
  std::string program;  // the accepted program with the largest peak; "": none ran
  long peak_kb = 0;
  int test = 0;         // 1-based test number of that peak
  double limit_mib = 0;
};

// The largest peak among `accepted` (program names) in `programs`.
MemoryAdvice advise_memory(const std::vector<ProgramSummary>& programs,
                           const std::vector<std::string>& accepted, double limit_mib);

// "memory: largest accepted peak 11.1 MiB (updown, #3) against the limit of 1024 MiB", or "".
std::string describe_memory_advice(const MemoryAdvice& advice);

}  // namespace crosscheck
