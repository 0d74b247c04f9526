#pragma once

// The one door through which the matrix starts programs: it asks a
// ProcessRunner to run a request to its end. The system's runner starts real
// processes (run_process: through the resident launcher behind the walls, or
// directly for an unwalled request); a test puts its own runner in its place
// and answers without starting any.

#include "running/process.h"

namespace crosscheck {

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  virtual RunResult run(const RunRequest& request) = 0;
};

// The runner that starts real processes; lives as long as the program.
ProcessRunner& system_runner();

}  // namespace crosscheck
