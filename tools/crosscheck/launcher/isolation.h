#pragma once

// The walls crosscheck_launch builds around the programs it runs, once when
// it starts, so that they cost nothing per run:
// - a user namespace of its own, in which the programs hold no capability;
//   as root, the programs also have a host uid and gid of their own per
//   launcher (unprivileged), and every mount that allows it is idmapped so
//   that host root's files show as theirs (read-only, but for their folder);
// - a network namespace without interfaces: no network at all;
// - a mount namespace in which everything is read-only, but for the run's
//   working folder (a writable clone of just that folder, made when the
//   folder changes) and a private /tmp (a small tmpfs, cleared after each
//   run, holding read-only views of what /tmp held when the launcher
//   started, so that programs and files kept there stay readable);
// - a pid namespace whose first process (pid 1) is the server that starts
//   the runs, with a /proc of its own: a run sees neither crosscheck nor
//   other workers' runs, and cannot signal or trace its server.
// A wall that cannot be built is left out; the runs still go, and the
// launcher's hello says which walls stand (see launch_protocol.h).
// Used by crosscheck_launch only: no allocation on the path of a run.

#include <sys/types.h>

#include "running/launch_protocol.h"

namespace crosscheck {

// Builds the walls. Returns in the process that serves the runs (with all
// the walls built, a new process: the one that called it waits for it and
// ends with it). *hello says which walls stand.
void build_walls(LaunchHello* hello);

// The run's working folder made writable for its run (a no-op when it is
// the folder of the previous run); -1 when there are no filesystem walls
// (start the program in cwd by its path), else a descriptor to start it in.
int writable_folder(const char* cwd);

// The run's standard input opened through the walls, where nothing can
// write it; -1 when there is no path or it cannot be opened there.
int open_input(const char* path);

// The pid crosscheck knows a started program by, from a pidfd of it.
pid_t pid_outside(pid_t pid, int pidfd);

// True when every process but this server can be swept at once.
bool owns_pid_namespace();

// Lets a run that goes on past its start use every CPU again.
void unpin_run(pid_t pid);

// After each run: clears what it left in the private /tmp and lets go of a
// working folder no longer in use.
void after_run();

}  // namespace crosscheck
