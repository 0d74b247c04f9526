#pragma once

// The root every run of a launcher starts in (chroot), built once as the
// launcher starts: an allow-list, as a judge's sandbox has. It holds, read-only,
// the system's program and library folders (/usr, and /bin, /sbin, /lib* as
// the host has them: links or folders), a minimal /etc (passwd and group of
// the run's one user, hosts, the dynamic linker's cache and configuration,
// localtime, the alternatives links and the java folders the runtimes read;
// no shadow), /dev with only null, zero, random, urandom (and the fd links),
// /proc of the launcher's pid namespace and a private /tmp (a small tmpfs,
// made anew after a run that wrote in it, or its folder emptied). Nothing else of the host: not the problem folder,
// the build cache, the host's /tmp, /run, /root or $HOME.
//
// For each run, just before it starts, the root gets the run's working
// folder, writable, and each path the run is shown (its program, the files
// its arguments name), read-only, each at its own path; a mount the next
// run is not given is taken away before it starts (one it is given again
// stays), moved to a graveyard no run can enter and unmounted with many
// others at once after a run: unmounting is the dearest step. Every writable mount is nosuid and nodev. Used by
// crosscheck_launch only: no allocation on the path of a run.

#include <cstdint>

namespace crosscheck {

// What a run may write. With a cap, the root's /tmp is one tmpfs of that
// size and number of files (plus what crosscheck put in the folder), and the
// run's folder is a folder of it bound at the folder's path: writes fail at
// the cap while the run goes. What the host's folder held is copied in
// before the run, and what the run left there is copied back after it (see
// return_run_writes). Without one (a compile), the host's folder itself is
// bound writable, and /tmp is 2 GiB.
struct RootWrites {
  std::uint64_t bytes = 0;  // 0: no cap
  std::uint32_t files = 0;
  bool first_of_run = true;  // false for a group's later members: the folder is theirs already
};

// Builds the root, after the launcher's mounts are private and read-only:
// 0, else the errno of what failed (then no run may start).
int build_run_root();

// Puts the run's folder (writable; "" for none: it then starts in /tmp) and
// the `count` paths of `shown` (read-only) into the root. 0 with *root_fd
// (the root, to chroot into) and *cwd_fd (its folder there), else the errno.
int prepare_run_root(const char* cwd, char* const* shown, int count, const RootWrites& writes, int* root_fd,
                     int* cwd_fd);

// Where the root is, in the launcher's own view ("" before it is built).
const char* run_root_place();

// After the run's end, before it is reported: what a capped run left in its
// folder is copied back to the host's folder (at most the cap, so that a
// map.out is read as it was left). True when the cap was reached: the tmpfs is full,
// of bytes or of files.
bool return_run_writes();

// After the run: gives the root a fresh /tmp when the run wrote in it (its
// folder included, when capped).
// False when /tmp could not be made again (then no run may start).
bool clear_run_root();

}  // namespace crosscheck
