#pragma once

// `crosscheck stress`: random tests of growing size until the programs (by
// default main and the programs expected accepted, or the two named) part: a
// run goes over the time limit or ends abnormally, the checker rejects an
// answer, or the answers differ (beyond white space, unless exact comparison
// is asked for). The first such test is the smallest found, since sizes only
// grow. It is shown as the manifest line that makes it again, and can be
// appended to the manifest.
//
// A generator (`stress gen PROGRAM ARGS`) is called as PROGRAM ARGS SEED SIZE
// and must write the same test for the same arguments.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "commands/command_context.h"
#include "problem/manifest.h"
#include "matrix/shard.h"

namespace crosscheck {

struct StressOptions {
  std::uint64_t seed = 1;
  int runs = 200;
  std::vector<std::string> between;  // two programs; empty: all of them
  bool exact = false;
  int min_size = 0;  // --sizes LO..HI; 0: 1 .. the generator's largest size
  int max_size = 0;
  bool add = false;  // append the found test to the manifest
  std::string group;  // --group: add it to this group; "": before the first group line
  bool json = false;
  bool colour = false;
  // Shard K of N runs only the trials numbered K-1, K-1+N, ... (0-based) of
  // the whole search, each with the seed and size it has there, and writes
  // its first finding (or none) to the part file instead of printing it.
  Shard shard;
  std::string part;
  std::string problems_dir;  // recorded in the part
};

struct SizeRange {
  int lo = 0;
  int hi = 0;
};

// "LO..HI" with 1 <= LO <= HI <= 1000000000, or why the text is not that.
Result<SizeRange> parse_sizes(const std::string& text);

// Exit status: 1 when a separating test was found, 0 when none was in the
// runs, 2 when the stress run could not be made. A shard: 0 when its part
// file was written, 2 when not.
int run_stress(const CommandContext& context, const Problem& problem, const StressOptions& options);

}  // namespace crosscheck
