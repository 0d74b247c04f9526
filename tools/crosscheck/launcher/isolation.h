#pragma once

// The walls crosscheck_launch builds around the programs it runs, once when
// it starts, so that they cost nothing per run:
// - a user namespace of its own, in which the programs hold no capability;
//   as root, the programs also have a host uid and gid of their own per
//   launcher (unprivileged), and every mount that allows it is idmapped so
//   that host root's files show as theirs (read-only, but for their folder);
// - a network namespace without interfaces: no network at all;
// - a mount namespace in which the launcher's own view is read-only, and
//   an allow-list root that the runs start in (run_root.h): the system's
//   folders read-only, a minimal /etc and /dev, a private /tmp made anew for
//   each run, and per run its working folder and what it is shown;
// - a pid namespace whose first process (pid 1) is the server that starts
//   the runs, with a /proc of its own: a run sees neither crosscheck nor
//   other workers' runs, and cannot signal or trace its server.
// Where no namespace can be made at all, the walls are left out and the
// runs still go; the launcher's hello says which walls stand (see
// launch_protocol.h). Where the namespaces stand but the root cannot be
// built, no run starts (the hello's root_why says why).
// Used by crosscheck_launch only: no allocation on the path of a run.

#include <sys/types.h>

#include "launcher/run_root.h"
#include "running/launch_protocol.h"

namespace crosscheck {

// Builds the walls. Returns in the process that serves the runs (with all
// the walls built, a new process: the one that called it waits for it and
// ends with it). *hello says which walls stand.
void build_walls(LaunchHello* hello);

// Puts the run's folder and the paths it is shown into the root: 0 with
// *root_fd (-1: no root, start in the launcher's view) and *cwd_fd (-1: no
// folder of its own, or no root), else the errno of why it may not start.
// `writes` says the run's write cap (see run_root.h).
int enter_root(const char* cwd, char* const* shown, int count, const RootWrites& writes, int* root_fd,
               int* cwd_fd);
// After a run's end, before it is reported: what the run wrote goes back
// to its folder on the host; true when it reached the write cap.
bool run_writes_done();

// True when each run is to make an IPC namespace of its own (the launcher's
// own cannot be emptied after each run: see clear_ipc).
bool per_run_ipc();

// True when a run can make an IPC namespace of its own (the members of a
// group each do).
bool ipc_namespaces_possible();

// After a run's processes are all gone, before it is reported: removes every
// SysV object and POSIX queue of the launcher's IPC namespace, so that the
// next run finds none (and none stays charged to the memory cgroup). False
// when one stays: then no run starts any more.
bool clear_ipc();

// The run's standard input opened through the walls, where nothing can
// write it; -1 when there is no path or it cannot be opened there.
int open_input(const char* path);

// The pid crosscheck knows a started program by, from a pidfd of it.
pid_t pid_outside(pid_t pid, int pidfd);

// True when every process but this server can be swept at once.
bool owns_pid_namespace();

// Lets a run that goes on past its start use every CPU again.
void unpin_run(pid_t pid);

// After each run: a fresh /tmp in the root when the run wrote in it.
void after_run();

}  // namespace crosscheck
