#include "problem/run_limits.h"

#include <charconv>
#include <cmath>

namespace crosscheck {

Result<double> parse_memory_limit(std::string_view text) {
  double mib = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), mib);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(mib) || mib < 1 ||
      mib > kMaxMemoryLimit) {
    return Diagnostic{"", 0, "memory limit must be a number of MiB from 1 to 1048576"};
  }
  return mib;
}

Result<int> parse_process_limit(std::string_view text) {
  int count = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (ec != std::errc() || end != text.data() + text.size() || count < 1 ||
      count > kMaxProcessLimit) {
    return Diagnostic{"", 0, "process limit must be a whole number from 1 to 100000"};
  }
  return count;
}

}  // namespace crosscheck
