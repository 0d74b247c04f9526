#pragma once

// Whether a run is computing: some process or thread of it running or
// waiting on a CPU's run queue (state R in /proc/PID/task/TID/stat). The
// time a run spends so is never held against it by the wall clock: on a busy
// machine a computing run may wait for a CPU far longer than it runs, and
// that wait is the load's doing, not the run's.

#include <sys/types.h>

namespace crosscheck {

// True when a process, one of its threads or one of its live descendants (at
// most a few hundred of them) is running or ready to run.
bool is_computing(pid_t leader);

}  // namespace crosscheck
