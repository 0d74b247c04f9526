#pragma once

// The one door through which the matrix starts programs: it asks a
// ProcessRunner to run a request to its end, or a group of programs wired
// together (process_group.h) to the end of all of them. The system's runner starts real
// processes (run_process: through the resident launcher behind the walls, or
// directly for an unwalled request); a test puts its own runner in its place
// and answers without starting any.

#include "running/process.h"
#include "running/process_group.h"

namespace crosscheck {

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  virtual RunResult run(const RunRequest& request) = 0;
  // A runner that runs no groups (a test's that needs none) answers every
  // member NotStarted, saying so.
  virtual GroupResult run_group(const GroupRequest& request);
};

// The runner that starts real processes; lives as long as the program.
ProcessRunner& system_runner();

}  // namespace crosscheck
