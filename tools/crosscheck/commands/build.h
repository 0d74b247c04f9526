#pragma once

// `crosscheck build [PROBLEM...]`: makes every build the problems use (their
// programs', checkers', validators' and generators' sources) in the build
// cache, and runs nothing. Shards (`--shard`) then run these builds by their
// recipes, so that compute nodes need no compiler.

#include <ostream>
#include <vector>

#include "commands/command_context.h"
#include "problem/manifest.h"

namespace crosscheck {

// 0 when every program word of every problem is ready to run, else 2 (each
// error said on err, escaped).
int build_problems(const CommandContext& context, const std::vector<Problem>& problems);

}  // namespace crosscheck
