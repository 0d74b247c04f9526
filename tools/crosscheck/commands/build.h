#pragma once

// `crosscheck build [PROBLEM...]`: makes every build the problems use (their
// programs', checkers', validators' and generators' sources) in the build
// cache, and runs nothing. Shards (`--shard`) then run these builds by their
// recipes, so that compute nodes need no compiler.

#include <ostream>
#include <vector>

#include "problem/manifest.h"
#include "matrix/execute.h"

namespace crosscheck {

// 0 when every program word of every problem is ready to run, else 2 (each
// error said on err, escaped).
int build_problems(const std::vector<Problem>& problems, const Settings& settings, std::ostream& out,
                   std::ostream& err);

}  // namespace crosscheck
