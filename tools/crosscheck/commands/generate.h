#pragma once

// `crosscheck generate PACKAGE`: makes a package's data/ from its
// generators/generators.yaml (problem/generators_yaml.h). Generators and
// solutions are built as a package's programs are and run behind the walls
// with the tool limits (kGeneratorTimeLimit of CPU, kToolMemoryLimit), -j at
// a time, each in a fresh folder; a file is written only inside data/, and
// only when its bytes change, so an unchanged test keeps its file. What it
// made is listed, with a digest of generators/ and the solutions, in
// data/.generated: a later `run` regenerates when that no longer matches.

#include <string>
#include <vector>

#include "commands/command_context.h"

namespace crosscheck {

inline constexpr double kGeneratorTimeLimit = 60;  // CPU seconds per generator or solution run

// Generates the package named by `word` (as `run` finds it): 0 when every
// test was made, 2 otherwise (each failure named on err).
int generate_command(const CommandContext& context, const std::string& problems_dir, const std::string& word);

// Why a package's generated data must be made again ("data/ is missing",
// "generators/ changed since data/ was made", ...); "" when it is current
// or the package has no generators.yaml.
std::string stale_generated_data(const std::string& package_dir);

// Before a run: each named problem (all of problems_dir when none is named)
// that is a package with generators.yaml and stale data gets one line on
// err saying so, and is generated. False when one could not be.
bool generate_stale_data(const CommandContext& context, const std::string& problems_dir,
                         const std::vector<std::string>& names);

}  // namespace crosscheck
