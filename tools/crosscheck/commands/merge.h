#pragma once

// Sharded runs and their merge. `crosscheck run --shard K/N --part FILE`
// runs shard K of the matrix and writes what it found to FILE;
// `crosscheck merge FILE...` checks that the files are the N shards of one
// run (same manifests, programs and options, each shard once) and prints the
// report that `crosscheck run` (or `crosscheck stress`) would have printed,
// with its exit status.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "commands/command_context.h"
#include "reporting/part_file.h"
#include "reporting/report.h"
#include "matrix/shard.h"

namespace crosscheck {

// The header of a run part made here and now (its fingerprint is added by run_shard).
PartHeader run_part_header(Shard shard, const std::string& problems_dir, const std::string& bin_dir);

// Runs the shard's tests of the problems and writes the part file; 0 when it
// was written, 2 (after a message on err) when not.
int run_shard(const CommandContext& context, std::vector<Problem> problems, const PartHeader& header,
              const std::string& part_path);

// Checks that the parts are the shards 1..N of one run, each once; else a
// diagnostic whose message names the offending part (or the missing shard).
Status check_shards(const std::vector<std::string>& paths, const std::vector<PartHeader>& headers);

// A whole matrix put back together from run parts: the problems re-read from
// their manifests, every shard's tests back at their place.
struct MergedRun {
  std::vector<Problem> problems;
  std::vector<ProblemOutcome> outcomes;  // point into problems
};

// The parts (read from `paths`, named in messages) must have passed
// check_shards. Why not when a manifest changed since or the tests do not
// fit together: a run per program of the manifest, skipped exactly where the
// manifest leaves the program out.
Result<MergedRun> merge_run_parts(std::vector<RunPart> parts, const std::vector<std::string>& paths);

// The separating test to report from stress parts: the one of the earliest
// run, where the unsharded search stops; nullptr when no shard found one.
const StressPart* best_stress_part(const std::vector<StressPart>& parts);

// `crosscheck merge`: exit status as the merged command's, 2 when the parts
// cannot be merged.
int merge_command(const std::vector<std::string>& paths, ReportOptions options,
                  const std::string& command_line, std::ostream& out, std::ostream& err);

}  // namespace crosscheck
