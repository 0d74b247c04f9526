/*
 * Accepts a time limit only when the whole text is one number in range.
 */
#include "problem/time_limit.h"

#include <charconv>
#include <cmath>

namespace crosscheck {

Result<double> parse_time_limit(std::string_view text) {
  double seconds = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // Parsing stops at the first unusable character, so "2s" yields 2 and only the end comparison
  // refuses it.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds) ||
      !(seconds > 0) || seconds > kMaxTimeLimit) {
    return Diagnostic{"", 0, "time limit must be a number of seconds above 0 and at most 86400"};
  }
  return seconds;
}

}  // namespace crosscheck
