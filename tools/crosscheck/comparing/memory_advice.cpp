/*
 * Finds the accepted program with the largest peak memory and words it as one line against the
 * problem's limit. An empty program name in the result stands for "none ran" and turns the text
 * into "".
 */
#include "comparing/memory_advice.h"

#include <fmt/format.h>

#include <algorithm>

#include "comparing/compare.h"

namespace crosscheck {

MemoryAdvice advise_memory(const std::vector<ProgramSummary>& programs,
                           const std::vector<std::string>& accepted, double limit_mib) {
  MemoryAdvice a;
  a.limit_mib = limit_mib;
  for (const auto& p : programs) {
    if (std::find(accepted.begin(), accepted.end(), p.program) == accepted.end()) continue;
    // Tests are numbered from 1, so a worst test of 0 marks a program with nothing measured. On
    // equal peaks the earlier program stays.
    if (p.worst_rss_test == 0 || (!a.program.empty() && p.worst_rss_kb <= a.peak_kb)) continue;
    a.program = p.program;
    a.peak_kb = p.worst_rss_kb;
    a.test = p.worst_rss_test;
  }
  return a;
}

std::string describe_memory_advice(const MemoryAdvice& a) {
  if (a.program.empty()) return "";
  double mib = static_cast<double>(a.peak_kb) / 1024;
  return fmt::format("memory: largest accepted peak {:.1f} MiB ({}, #{}), {:.0f}% of the limit of {:g} MiB",
                     mib, a.program, a.test, 100 * mib / a.limit_mib, a.limit_mib);
}

}  // namespace crosscheck
