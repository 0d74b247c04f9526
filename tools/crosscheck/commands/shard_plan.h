#pragma once

// `crosscheck run --plan N` and `crosscheck stress PROBLEM --plan N`: the
// check a cluster's submit side makes before anything is queued. It reads
// the problems (or the search) exactly as a shard would, refuses what every
// shard would fail on (an unknown problem, a manifest's errors, a search
// without random tests), runs nothing, and prints the plan of N shards as
// `key value` lines for scripts/slurm-crosscheck.sh:
//
//   shards N                  the shards asked for
//   tests T                   tests of the named problems (a search: its runs)
//   largest_shard_tests K     tests of the largest shard
//   largest_shard_runs R      program runs of the largest shard
//   time_limit S              the largest CPU-time limit of a run, seconds
//   memory_limit M            the largest memory limit of a run, MiB
//   largest_shard_seconds W   the largest shard's worst case: the time limit
//                             of every one of its runs, added up
//
// Exit status: 0 with the plan, 2 (after the errors) without one.

#include <vector>

#include "commands/command_context.h"
#include "commands/stress.h"
#include "problem/manifest.h"

namespace crosscheck {

int plan_run_shards(const CommandContext& context, const std::vector<Problem>& problems, int count);

int plan_stress_shards(const CommandContext& context, const Problem& problem, StressOptions options, int count);

}  // namespace crosscheck
