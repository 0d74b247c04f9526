#include "problem/suggest.h"

#include <algorithm>

namespace crosscheck {
namespace {

// True when the longer text is the shorter with one byte added.
bool one_added(const std::string& shorter, const std::string& longer) {
  std::size_t i = 0;
  while (i < shorter.size() && shorter[i] == longer[i]) ++i;
  return shorter.compare(i, std::string::npos, longer, i + 1, std::string::npos) == 0;
}

bool one_edit_apart(const std::string& a, const std::string& b) {
  // Any two short names are an edit or two apart: no guess for them.
  if (a.size() < 3 || b.size() < 3) return false;
  if (a.size() == b.size()) {
    std::vector<std::size_t> differ;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) differ.push_back(i);
    if (differ.size() == 1) return true;
    // Two neighbours swapped: "mian" for "main".
    return differ.size() == 2 && differ[1] == differ[0] + 1 && a[differ[0]] == b[differ[1]] &&
           a[differ[1]] == b[differ[0]];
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
