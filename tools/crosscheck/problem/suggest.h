#pragma once

// "did you mean 'X'?" for a name that is one edit (a letter added, removed
// or changed, or two neighbours swapped) away from a known one; both names
// have at least three characters.

#include <string>
#include <vector>

namespace crosscheck {

// "; did you mean 'X'?" for the first such X of `known` in sorted order, or "".
std::string did_you_mean(const std::string& name, std::vector<std::string> known);

}  // namespace crosscheck
