#pragma once

// The walls around every run, and what this machine gives of them:
//
//   memory      a cgroup's memory limit (the kernel's OOM count tells ML
//               apart from a crash), else an address-space limit (best
//               effort: a run over it fails to allocate and ends as it will)
//   processes   a cgroup's pids.max, else RLIMIT_NPROC (counts all of the
//               user's processes, and does not stop root)
//   files       RLIMIT_FSIZE: no file a run writes grows past the output
//               limit (SIGXFSZ, shown as OL)
//   kill        cgroup.kill, else rounds of kills over the cgroup's
//               processes, else the process group and the launcher's reaping
//   CPU time    the cgroup's (counts children nobody waits for), else that
//               of the program and the children it reaped
//   network, filesystem, /tmp, isolation   built once per launcher
//               (isolation.h), reported by machine_walls_with_isolation()
//
// Runs go whatever is missing; missing_walls() says once what is.

#include <cstdint>
#include <string>
#include <vector>

namespace crosscheck {

class WorkerCgroup;

// --no-walls: runs get no cgroups and no resource limits (to measure what
// the walls cost). Called before the first run.
void disable_walls();
bool walls_enabled();

struct WallStatus {
  std::string wall;  // "memory", "processes", ...
  bool present = false;
  bool partial = false;  // present in a weaker form, said in `how`
  std::string how;       // how it is built, or why it is missing
};

// Every wall, in the order above.
std::vector<WallStatus> machine_walls();

// The same, with the network, filesystem and process isolation that this
// thread's launcher reports (it is started when needed).
std::vector<WallStatus> machine_walls_with_isolation();

// "walls missing on this machine: ..." when any is, else "".
std::string missing_walls();

// The resource limits a run gets beside its cgroup (0: none).
struct RunRlimits {
  std::uint64_t address_space = 0, file_size = 0, processes = 0;
};
RunRlimits rlimits_for(double memory_mib, int processes, std::uint64_t file_bytes,
                       const WorkerCgroup* cgroup);

std::uint64_t mib_to_bytes(double mib);

}  // namespace crosscheck
