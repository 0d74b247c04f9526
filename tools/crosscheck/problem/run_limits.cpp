/*
 * Turns the text of limits and environment variables into checked values, or into a diagnostic
 * without file or line. The number parsers built on std::from_chars want success, the whole text
 * consumed and a value in range. from_chars skips no blanks and takes no leading '+', so " 64",
 * "+64" and "64k" are refused.
 */
#include "problem/run_limits.h"

#include <charconv>
#include <cmath>

namespace crosscheck {

Result<double> parse_memory_limit(std::string_view text) {
  double mib = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), mib);
  // from_chars reads "nan" as a double, and NaN compares false with both bounds, so only isfinite
  // keeps it out.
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

Result<double> parse_write_limit(std::string_view text) {
  // The range is the memory limit's; only the message differs.
  if (auto mib = parse_memory_limit(text)) return *mib;
  return Diagnostic{"", 0, "write limit must be a number of MiB from 1 to 1048576"};
}

Result<int> parse_write_files(std::string_view text) {
  int count = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (ec != std::errc() || end != text.data() + text.size() || count < 1 || count > kMaxWriteFiles)
    return Diagnostic{"", 0, "write file limit must be a whole number from 1 to 1000000"};
  return count;
}

Result<std::string> parse_run_variable(std::string_view text) {
  // The first '=' splits the text: A=b=c gives the name A and the value b=c.
  std::size_t eq = text.find('=');
  if (eq == std::string_view::npos)
    return Diagnostic{"", 0, "an environment variable is written NAME=VALUE"};
  std::string_view name = text.substr(0, eq);
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  bool good = !name.empty() && letter(name[0]);
  // A leading digit is refused because good is already false when the loop starts.
  for (char c : name) good = good && (letter(c) || (c >= '0' && c <= '9'));
  if (!good)
    return Diagnostic{"", 0, "an environment variable's name is a letter or '_', then letters, digits and '_'"};
  if (name == "PATH" || name == "HOME" || name == "LANG")
    return Diagnostic{"", 0, "the runs' " + std::string(name) + " is fixed and cannot be set"};
  if (text.find('\0') != std::string_view::npos)
    return Diagnostic{"", 0, "an environment variable's value holds no NUL byte"};
  return std::string(text);
}

}  // namespace crosscheck
