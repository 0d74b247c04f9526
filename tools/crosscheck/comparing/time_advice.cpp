#include "comparing/time_advice.h"

#include "reporting/render_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace crosscheck {
namespace {

constexpr double kStep = 0.5;
constexpr double kHeadroom = 2.0;

// Half-second steps above 2x the slowest accepted time; at least one step.
double round_limit(double slowest_accepted) {
  double steps = std::ceil(kHeadroom * slowest_accepted / kStep - 1e-9);
  return std::max(1.0, steps) * kStep;
}

std::string run_text(const SlowestRun& r) {
  return fmt::format("{} {}{} (#{})", r.program, r.over_limit ? ">" : "", format_seconds(r.seconds),
                     r.test);
}

}  // namespace

TimeAdvice advise_time_limit(std::vector<SlowestRun> accepted, std::vector<SlowestRun> tl) {
  TimeAdvice advice;
  advice.accepted = std::move(accepted);
  if (advice.accepted.empty()) {
    advice.why_none = "no accepted program ran a valid test";
    return advice;
  }
  auto by_time = [](const SlowestRun& a, const SlowestRun& b) { return a.seconds < b.seconds; };
  const SlowestRun& slowest_ok = *std::max_element(advice.accepted.begin(), advice.accepted.end(), by_time);
  double limit = round_limit(slowest_ok.seconds);
  if (!tl.empty()) {
    advice.slowest_tl = *std::max_element(tl.begin(), tl.end(), by_time);
    // The fastest of the slow programs is the one a limit must still catch.
    const SlowestRun& fastest_tl = *std::min_element(tl.begin(), tl.end(), by_time);
    if (!(fastest_tl.seconds > limit)) {
      double ratio = slowest_ok.seconds > 0 ? fastest_tl.seconds / slowest_ok.seconds : 0;
      advice.why_none = fmt::format("{} is within {:.1f}x of {}: the tests do not separate them by time",
                                    fastest_tl.program, ratio, slowest_ok.program);
      return advice;
    }
  }
  advice.suggested = limit;
  return advice;
}

std::string describe_advice(const TimeAdvice& advice) {
  std::string text = "time limit advice: accepted";
  if (advice.accepted.empty()) text += " -";
  for (std::size_t i = 0; i < advice.accepted.size(); ++i)
    text += (i ? ", " : " ") + run_text(advice.accepted[i]);
  if (advice.slowest_tl) text += "; slowest tl: " + run_text(*advice.slowest_tl);
  if (advice.suggested) text += fmt::format("; suggested limit {:.1f}s", *advice.suggested);
  else text += "; no limit to suggest: " + advice.why_none;
  return text;
}

}  // namespace crosscheck
