#include "running/process_runner.h"

namespace crosscheck {
namespace {

class SystemRunner final : public ProcessRunner {
 public:
  RunResult run(const RunRequest& request) override { return run_process(request); }
};

}  // namespace

ProcessRunner& system_runner() {
  static SystemRunner runner;
  return runner;
}

}  // namespace crosscheck
