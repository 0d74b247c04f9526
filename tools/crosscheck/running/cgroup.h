#pragma once

// The control groups crosscheck puts its runs in. Found once per process
// (machine_cgroups()): for each cgroup hierarchy that gives a wall, a folder
// crosscheck-PID of this process below its own cgroup (or, on cgroup v2,
// beside it, where a delegated parent lets controllers be enabled); then one
// cgroup per worker below that (WorkerCgroup), made once and reused by all
// the worker's runs, removed at the end.
//
// Layouts: pure cgroup v2 (memory.max, pids.max, cgroup.kill, cpu.stat in
// one folder); the hybrid of v1 memory and pids with a cgroup2 mount at
// /sys/fs/cgroup/unified that gives only cgroup.kill and cpu.stat; pure v1
// (cpuacct.usage for CPU time, a kill loop over cgroup.procs). Whatever is
// missing is left out: runs still go, with the walls that exist.

#include <memory>

#include "problem/diagnostic.h"
#include <string>
#include <vector>

namespace crosscheck {

// One hierarchy crosscheck makes worker cgroups in.
struct CgroupTree {
  std::string base;  // the folder crosscheck-PID of this process
  bool v2 = false;
  bool memory = false;  // memory.max / memory.limit_in_bytes
  bool pids = false;    // pids.max
  bool kill = false;    // cgroup.kill (v2)
  bool cpu = false;     // cpu.stat (v2) / cpuacct.usage (v1)
};

struct MachineCgroups {
  std::vector<CgroupTree> trees;
  // Why a cgroup wall is missing, one line each ("" when none is).
  std::string memory_missing, pids_missing, kill_missing, cpu_missing;
  // How each wall is built: "cgroup v2 /sys/fs/cgroup/...", or "".
  std::string memory_how, pids_how, kill_how, cpu_how;

  const CgroupTree* with(bool CgroupTree::*wall) const;
};

// Probed on the first call (makes this process's folders); its folders go
// at exit.
const MachineCgroups& machine_cgroups();

// Removes this process's folders now (at exit; also after the last worker).
void remove_machine_cgroups();

// One worker's cgroups: every run of the worker is placed in them (by the
// launcher, through the cgroup.procs files), limited, measured and killed.
class WorkerCgroup {
 public:
  // nullptr when the machine gives no cgroup at all.
  static std::unique_ptr<WorkerCgroup> make();
  ~WorkerCgroup();
  WorkerCgroup(const WorkerCgroup&) = delete;
  WorkerCgroup& operator=(const WorkerCgroup&) = delete;

  // The cgroup.procs files a run's process writes itself into.
  const std::vector<std::string>& procs_files() const { return procs_; }

  bool limits_memory() const { return !memory_.empty(); }
  bool limits_processes() const { return !pids_.empty(); }
  bool measures_cpu() const { return !cpu_.empty(); }

  // Sets the limits of the next run (written only when they change); the
  // system's reason when a limit could not be written.
  Status set_limits(unsigned long long memory_bytes, int processes);

  // Before a run: reclaims the memory earlier runs left charged to the
  // cgroup (the page cache of files they wrote, say), verified by reading
  // the charge again. The bytes that could not be reclaimed (0 when all
  // could, or where memory is not limited here).
  unsigned long long release_charge();

  // Kills made by the memory limit so far, and CPU nanoseconds used by
  // every process that ever ran here (both -1 where not known).
  long long oom_kills() const;
  long long cpu_ns() const;
  // Forks refused at the process limit so far (pids.events `max`; -1 where
  // not known).
  long long forks_refused() const;

  // Kills every process in the cgroups (through cgroup.kill, else in
  // rounds over cgroup.procs); with `wait`, until they are gone (briefly).
  void kill_all(bool wait = true) const;

 private:
  WorkerCgroup() = default;
  std::vector<std::string> dirs_, procs_;
  std::string memory_, pids_, kill_, cpu_;  // folders with each wall
  bool memory_v2_ = false, cpu_v2_ = false;
  int oom_fd_ = -1, cpu_fd_ = -1, pids_events_fd_ = -1;  // read before and after every run: kept open
  int usage_fd_ = -1;              // the memory charged now, read before every run
  unsigned long long memory_bytes_ = 0;
  int processes_ = 0;
};

}  // namespace crosscheck
