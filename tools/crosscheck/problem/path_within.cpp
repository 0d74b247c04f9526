/*
 * Both tests walk base and path together with std::mismatch: base running out means path is
 * inside, and steps of path left over mean strictly below.
 */
#include "problem/path_within.h"

#include <algorithm>

namespace crosscheck {

namespace fs = std::filesystem;

bool is_at_or_below(const fs::path& base, const fs::path& path) {
  return std::mismatch(base.begin(), base.end(), path.begin(), path.end()).first == base.end();
}

bool is_strictly_below(const fs::path& base, const fs::path& path) {
  auto [b, p] = std::mismatch(base.begin(), base.end(), path.begin(), path.end());
  return b == base.end() && p != path.end();
}

}  // namespace crosscheck
