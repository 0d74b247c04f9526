/*
 * Hands single and group runs to the functions that start real processes, and gives runners
 * without groups a refusal to inherit.
 */
#include "running/process_runner.h"

namespace crosscheck {
namespace {

class SystemRunner final : public ProcessRunner {
 public:
  RunResult run(const RunRequest& request) override { return run_process(request); }
  GroupResult run_group(const GroupRequest& request) override {
    return run_group_processes(request);
  }
};

}  // namespace

GroupResult ProcessRunner::run_group(const GroupRequest& request) {
  GroupResult result;
  // One entry per member, so callers can still index both; `order` stays empty, as none ran.
  result.runs.resize(request.members.size());
  result.ends.resize(request.members.size());
  for (RunResult& r : result.runs) r.error = "this runner runs no group of programs";
  return result;
}

ProcessRunner& system_runner() {
  // Built once, at the first call, even if threads race to it.
  static SystemRunner runner;
  return runner;
}

}  // namespace crosscheck
