/*
 * Turns times, memory sizes and run outcomes into short cell texts, with unit and precision chosen
 * by size; a run that did not end normally gets an empty note.
 */
#include "comparing/cell_text.h"

#include <fmt/format.h>

#include "problem/text.h"

namespace crosscheck {

std::string format_seconds(double s) {
  if (s < 0.01) return fmt::format("{:.1f}ms", s * 1000);
  if (s < 1) return fmt::format("{:.0f}ms", s * 1000);
  return fmt::format("{:.2f}s", s);
}

std::string format_kb(long kb) {
  if (kb < 1024) return fmt::format("{}K", kb);
  if (kb < 1024 * 1024) return fmt::format("{:.1f}M", kb / 1024.0);
  return fmt::format("{:.1f}G", kb / (1024.0 * 1024.0));
}

std::string run_note(const ProgramRun& run, const RunStrategy& strategy) {
  if (!run.ran() || !run.result.ok()) return "";
  if (run.check) {
    // A failed checker outranks its accepted flag; among rejections, checker exit code 2 gives PE
    // and anything else WA.
    std::string word = run.check->failed ? "FAIL" : run.check->accepted ? "ok"
                       : run.check->run.code == 2 ? "PE" : "WA";
    std::string passes = strategy.pass_note(run);
    return passes.empty() ? word : word + "/" + passes;
  }
  return strategy.cell_note(run);
}

}  // namespace crosscheck
