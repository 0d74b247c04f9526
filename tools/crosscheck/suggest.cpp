/*
 * Produces the hint for a name that was not recognised: the candidates are sorted and the first
 * one a single byte edit away is quoted, while no match gives an empty string.
 */
#include "suggest.h"

#include <algorithm>

namespace crosscheck {
namespace {

// True when the longer text is the shorter with one byte added.
bool one_added(const std::string& shorter, const std::string& longer) {
  std::size_t i = 0;
  while (i < shorter.size() && shorter[i] == longer[i]) ++i;
  // For "cat" and "cart", i stops at 2 and the tails "t" and "t" match. Callers pass texts exactly
  // one byte apart in length, which keeps i + 1 within longer.
  return shorter.compare(i, std::string::npos, longer, i + 1, std::string::npos) == 0;
}

bool one_edit_apart(const std::string& a, const std::string& b) {
  if (a.size() == b.size()) {
    std::size_t differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i) differ += a[i] != b[i];
    return differ == 1;
  }
  if (a.size() + 1 == b.size()) return one_added(a, b);
  if (b.size() + 1 == a.size()) return one_added(b, a);
  return false;
}

}  // namespace

std::string did_you_mean(const std::string& name, std::vector<std::string> known) {
  std::sort(known.begin(), known.end());
  for (const auto& k : known)
    if (one_edit_apart(name, k)) return "; did you mean '" + k + "'?";
  return "";
}

}  // namespace crosscheck
