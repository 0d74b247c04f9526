#pragma once

// The root every run of a launcher starts in (chroot), built once as the
// launcher starts: an allow-list, as a judge's sandbox has. It holds, read-only,
// the system's program and library folders (/usr, and /bin, /sbin, /lib* as
// the host has them: links or folders), a minimal /etc (passwd and group of
// the run's one user, hosts, the dynamic linker's cache and configuration,
// localtime, the alternatives links and the java folders the runtimes read;
// no shadow), /dev with only null, zero, random, urandom (and the fd links),
// /proc of the launcher's pid namespace and a private /tmp (a small tmpfs,
// made anew after a run that wrote in it). Nothing else of the host: not the problem folder,
// the build cache, the host's /tmp, /run, /root or $HOME.
//
// For each run, just before it starts, the root gets the run's working
// folder, writable, and each path the run is shown (its program, the files
// its arguments name), read-only, each at its own path; a mount the next
// run is not given is taken away before it starts (one it is given again
// stays), moved to a graveyard no run can enter and unmounted with many
// others at once after a run: unmounting is the dearest step. Every writable mount is nosuid and nodev. Used by
// crosscheck_launch only: no allocation on the path of a run.

namespace crosscheck {

// Builds the root, after the launcher's mounts are private and read-only:
// 0, else the errno of what failed (then no run may start).
int build_run_root();

// Puts the run's folder (writable; "" for none: it then starts in /tmp) and
// the `count` paths of `shown` (read-only) into the root. 0 with *root_fd
// (the root, to chroot into) and *cwd_fd (its folder there), else the errno.
int prepare_run_root(const char* cwd, char* const* shown, int count, int* root_fd, int* cwd_fd);

// Where the root is, in the launcher's own view ("" before it is built).
const char* run_root_place();

// After the run: gives the root a fresh /tmp when the run wrote in it.
// False when /tmp could not be made again (then no run may start).
bool clear_run_root();

}  // namespace crosscheck
