/*
 * Derives a time limit from the slowest runs of the accepted programs and of those expected over
 * the limit, and words the result. slowest_run_of prepares the evidence for one run;
 * advise_time_limit then either keeps the current limit, computes a new one or fills why_none. The
 * describe functions only format what the advice holds.
 */
#include "comparing/time_advice.h"

#include "comparing/cell_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace crosscheck {
namespace {

constexpr double kStep = 0.5;
constexpr double kHeadroom = 2.0;

// Half-second steps above 2x the slowest accepted time; at least one step.
double round_limit(double slowest_accepted) {
  // A slowest time of 0.8 s gives 3.2 steps, rounded up to 4, so 2.0 s. The small subtraction
  // keeps a quotient that is whole but for floating-point error, such as 3 for 0.75 s, from
  // gaining a step.
  double steps = std::ceil(kHeadroom * slowest_accepted / kStep - 1e-9);
  return std::max(1.0, steps) * kStep;
}

std::string slowest_run_text(const SlowestRun& r) {
  // Tested first because slowest_run_of sets over_limit for a wall stop as well, which would
  // otherwise print as ">".
  if (r.wall_stop)
    return fmt::format("{} at least {} (#{}, WALL)", r.program, format_seconds(r.seconds), r.test);
  return fmt::format("{} {}{} (#{})", r.program, r.over_limit ? ">" : "", format_seconds(r.seconds),
                     r.test);
}

void note_unmeasured(TimeAdvice& advice, const std::vector<SlowestRun>& runs) {
  for (const auto& r : runs)
    if (r.machine_busy) advice.unmeasured.push_back(r);
}

}  // namespace

SlowestRun slowest_run_of(const std::string& program, double cpu_seconds, int test, bool over_cpu,
                          bool wall_stop, bool machine_busy, double time_limit) {
  SlowestRun r{program, cpu_seconds, test, over_cpu || wall_stop, wall_stop, machine_busy};
  // A program that slept through its run may show 0.1 s of CPU time; with a limit of 2 s it counts
  // as 2 s, so it does not pass for a fast one.
  if (wall_stop) r.seconds = std::max(cpu_seconds, time_limit);
  return r;
}

namespace {

constexpr double kKeptMargin = 0.1;  // a current limit is kept within 10% of the bounds

// Whether every run expected over the limit is over `limit`: beyond it, or
// stopped at it.
bool all_over(const std::vector<SlowestRun>& tl, double limit) {
  // True for an empty list, so without such programs this condition never stands against a limit.
  // The second test admits runs stopped right at the limit, whose recorded time need not exceed
  // it.
  return std::all_of(tl.begin(), tl.end(), [&](const SlowestRun& r) {
    return r.seconds > limit || (r.over_limit && r.seconds >= limit - 1e-9);
  });
}

// The problem's own limit when it still holds within the margin.
bool keeps(double current, double slowest_accepted, const std::vector<SlowestRun>& tl) {
  // A limit of 2.0 s is kept for a slowest time of 1.1 s (1.8 x 1.1 = 1.98) and also for 0.7 s
  // (0.77 s rounds to 2.0), where a fresh computation would give 2.5 and 1.5.
  bool on_step = std::abs(current / kStep - std::round(current / kStep)) < 1e-9;
  bool enough = current >= kHeadroom * (1 - kKeptMargin) * slowest_accepted;
  bool not_too_much = current <= round_limit((1 + kKeptMargin) * slowest_accepted);
  return on_step && enough && not_too_much && all_over(tl, current);
}

}  // namespace

TimeAdvice advise_time_limit(std::vector<SlowestRun> accepted, std::vector<SlowestRun> tl,
                             std::optional<double> current) {
  TimeAdvice advice;
  // Both lists are noted before the first return, so busy-machine runs are reported even when no
  // limit can be suggested.
  note_unmeasured(advice, accepted);
  note_unmeasured(advice, tl);
  advice.accepted = std::move(accepted);
  if (advice.accepted.empty()) {
    advice.why_none = "no accepted program ran a valid test";
    return advice;
  }
  auto by_time = [](const SlowestRun& a, const SlowestRun& b) { return a.seconds < b.seconds; };
  // This reference points into advice.accepted, so that vector must not change from here on.
  const SlowestRun& slowest_ok = *std::max_element(advice.accepted.begin(), advice.accepted.end(), by_time);
  // A time that was never measured is no ground for a limit.
  for (const auto& r : advice.accepted) {
    // Any wall stop ends the search, not just one on the slowest entry: the true time is unknown
    // and might be the largest.
    if (!r.wall_stop) continue;
    advice.why_none = fmt::format("{} was stopped by the wall clock on #{}: its time is not known",
                                  r.program, r.test);
    return advice;
  }
  double limit = round_limit(slowest_ok.seconds);
  if (current && keeps(*current, slowest_ok.seconds, tl)) {
    if (!tl.empty()) advice.slowest_tl = *std::max_element(tl.begin(), tl.end(), by_time);
    advice.suggested = *current;
    return advice;
  }
  if (!tl.empty()) {
    advice.slowest_tl = *std::max_element(tl.begin(), tl.end(), by_time);
    // The fastest of the slow programs is the one a limit must still catch.
    const SlowestRun& fastest_tl = *std::min_element(tl.begin(), tl.end(), by_time);
    // The comparison is strict: a program exactly at the limit is not caught by it. With accepted
    // at 0.9 s the limit is 2.0 s, so a slow program at 1.5 s is refused with a ratio of 1.7.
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
    text += (i ? ", " : " ") + slowest_run_text(advice.accepted[i]);
  if (advice.slowest_tl) text += "; slowest tl: " + slowest_run_text(*advice.slowest_tl);
  // One decimal is enough, as suggested limits are multiples of 0.5.
  if (advice.suggested) text += fmt::format("; suggested limit {:.1f}s", *advice.suggested);
  else text += "; no limit to suggest: " + advice.why_none;
  for (std::size_t i = 0; i < advice.unmeasured.size(); ++i)
    text += fmt::format("{} {} (#{})", i ? "," : "; the machine was too busy to measure",
                        advice.unmeasured[i].program, advice.unmeasured[i].test);
  if (!advice.unmeasured.empty()) text += ": run again on a quieter machine";
  return text;
}

}  // namespace crosscheck

namespace crosscheck {

// advise_time_limit leaves groups empty, so this gives "" unless its caller has filled them in.
std::string describe_group_times(const TimeAdvice& advice) {
  if (advice.groups.empty()) return "";
  std::string text = "slowest accepted run per group:";
  for (std::size_t i = 0; i < advice.groups.size(); ++i) {
    const GroupTime& g = advice.groups[i];
    text += (i ? ", " : " ") + g.group + " " + (g.slowest ? slowest_run_text(*g.slowest) : "-");
  }
  return text;
}

}  // namespace crosscheck
