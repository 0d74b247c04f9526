#pragma once

// The pieces a run of one process (process.cpp) and a run of a group of
// processes (process_group.cpp) share: the memory files that take their
// output, the CPU time of a live process, the end from a wait status, and
// the one classification of how a run ended.

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#include "running/launch_protocol.h"
#include "running/process.h"

namespace crosscheck {

class WorkerCgroup;

// An anonymous file in memory, closed on exec, that takes one of the
// program's output streams. Unlike a pipe it needs no reader while the
// program runs: it is read once, after the end.
struct MemoryFile {
  int fd = -1;
  MemoryFile() = default;
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  bool open(const char* name);
  std::size_t size() const {
    if (fd < 0) return 0;
    struct stat st{};
    return fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  }
  // The first `limit` bytes at most.
  std::string read_up_to(std::size_t limit) const;
  ~MemoryFile() {
    if (fd >= 0) close(fd);
  }
};

// User + system time of a live program and of the children it has reaped,
// from /proc/PID/stat; -1 when it cannot be read or the pid is no longer
// the program (the leader of its own group, a child of `parent`).
double cpu_seconds_of(pid_t pid, pid_t parent);

// User + system time of every process below `top` (a launcher's server:
// the run and whatever it left that came back to it), live or ended and not
// yet reaped, each with the children it reaped, from /proc; -1 when top's
// children cannot be read. Where no cgroup measures a run, this counts the
// children nobody waits for while they burn CPU.
double tree_cpu_seconds(pid_t top);

// A pollable end of a child; -1 where the kernel lacks pidfd_open.
int open_pidfd(pid_t pid);

// Exited with its code, or Signaled with its signal, from a wait status.
void set_end(RunResult& r, int status);

// The figures of a cgroup a run had to itself: its CPU time since
// `cpu_before` (with the children nobody waited for), and a kill by its
// memory limit since `oom_before`, of the program or of any process it
// started, which makes the run ML unless it ended at another limit first
// (never accepted: a killed child may have been its work). A figure before
// of -1 is left out.
void account_cgroup_figures(const WorkerCgroup& cgroup, long long cpu_before,
                            long long oom_before, RunResult& r);

// A run whose folder and /tmp reached its write cap is OL, with a note that
// says so, unless it ended at another limit first (ML, TL, WALL).
void mark_write_cap(RunResult& r, const RunRequest& request);

// The memory a run's cgroup holds beyond its limit for what it writes: its
// write cap, where its folder and /tmp are a tmpfs of the launcher's (whose
// pages are charged to the cgroup of the process that writes them), else 0.
// A file written is OL at the cap, never ML.
unsigned long long written_memory(const RunRequest& request, const LaunchHello& hello);

// Where the cgroup holds the write cap too: a run whose program's own peak
// was above the memory limit is ML all the same (unless it ended at another
// limit first).
void mark_own_memory(RunResult& r, const RunRequest& request);

// The paths the members of a group are shown read-only in the root they
// share (their programs, the files their arguments name, what they add).
std::vector<std::string> shown_paths_of_group(const std::vector<RunRequest>& members);

// How an ended run counts, once its status, CPU time and output are in:
// a kill at a limit (`killed`, with `limit_hit`) shows as that limit, a
// file past its size limit and output past the cap as OL, a kill while
// crosscheck was interrupted as interrupted, and over the CPU limit as TL
// however it ended. `busy`: a wall-clock stop at kBusyWallFactor.
void classify_end(RunResult& r, const RunRequest& request, bool killed, End limit_hit, bool busy);

}  // namespace crosscheck
