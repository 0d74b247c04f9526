#pragma once

// How crosscheck_launch starts a program behind its walls: a vfork child
// that, before it executes the program, enters the worker's cgroups, leads a
// process group of its own, takes the run's resource limits as hard limits
// (the program cannot raise them again), a clean signal state, its standard
// streams and working directory; then a clean start: a session keyring of
// its own (and, where asked, an IPC namespace), the run's root (chroot), only descriptors
// 0, 1 and 2, and the fixed environment of run_environment.h. Only system calls run in the child, which
// shares the launcher's memory until it executes the program; so the
// program's peak memory starts from the launcher's few hundred kilobytes.

#include <errno.h>
#include <fcntl.h>
#include <linux/keyctl.h>
#include <linux/mount.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

namespace crosscheck {

struct WalledSpawn {
  const char* program = nullptr;
  char* const* argv = nullptr;
  const char* cwd = "";      // "": the launcher's
  int cwd_fd = -1;           // >= 0: start in this folder instead of cwd
  int root_fd = -1;          // >= 0: the root to start in (then cwd_fd, else /tmp there)
  char* const* envp = nullptr;  // the whole environment
  bool new_ipc = false;      // an IPC namespace of its own
  int fds[3] = {-1, -1, -1};  // standard input, output, error
  const int* cgroup_procs = nullptr;  // open cgroup.procs files to enter
  int cgroup_count = 0;
  std::uint64_t address_space = 0, file_size = 0, processes = 0;  // 0: unchanged
  // A folder of its own (launcher.cpp, own_folder_place): the host folder,
  // where it is mounted (in the launcher's view of the root) and the root's
  // path; nullptr: none. The child then enters the root and its folder by
  // path, in its own mount namespace.
  const char* own_from = nullptr;
  const char* own_at = nullptr;
  const char* root_path = nullptr;
};

// The signals whose disposition the launcher changes: a program starts with
// these back at their defaults.
inline constexpr int kLauncherSignals[] = {SIGPIPE, SIGINT, SIGTERM, SIGHUP};

namespace walled_spawn_detail {

inline bool limit(int resource, std::uint64_t value) {
  if (value == 0) return true;
  rlimit r{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
  return setrlimit(resource, &r) == 0;
}

// Runs in the vfork child: only system calls, no allocation, no return.
[[noreturn]] inline void become_program(const WalledSpawn& s, volatile int* error) {
  auto fail = [error](int e) {
    *error = e;
    _exit(127);
  };
  for (int i = 0; i < s.cgroup_count; ++i)
    if (write(s.cgroup_procs[i], "0", 1) != 1) fail(errno);
  if (setpgid(0, 0) != 0) fail(errno);
  if (!limit(RLIMIT_AS, s.address_space) || !limit(RLIMIT_FSIZE, s.file_size) ||
      !limit(RLIMIT_NPROC, s.processes))
    fail(errno);
  // The launcher's own dispositions; every other signal is at its default
  // already (main() put back any it inherited ignored).
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  for (int sig : kLauncherSignals) sigaction(sig, &dfl, nullptr);
  for (int target = 0; target < 3; ++target)
    if (dup2(s.fds[target], target) < 0) fail(errno);
  // Nothing of an earlier run: SysV objects and POSIX queues, keys.
  if (s.new_ipc && unshare(CLONE_NEWIPC) != 0) fail(errno);
  if (syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr) < 0) fail(errno);
  if (s.own_from) {
    // Its own mount namespace: the folder mounted here is seen by it alone.
    if (unshare(CLONE_NEWNS) != 0) fail(errno);
    int tree = static_cast<int>(syscall(SYS_open_tree, AT_FDCWD, s.own_from, OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC));
    if (tree < 0) fail(errno);
    mount_attr attr{};
    attr.attr_set = MOUNT_ATTR_NOSUID | MOUNT_ATTR_NODEV;
    attr.attr_clr = MOUNT_ATTR_RDONLY;  // the launcher sees the host read-only
    if (syscall(SYS_mount_setattr, tree, "", AT_EMPTY_PATH, &attr, sizeof attr) != 0) fail(errno);
    if (syscall(SYS_move_mount, tree, "", AT_FDCWD, s.own_at, MOVE_MOUNT_F_EMPTY_PATH) != 0) fail(errno);
    close(tree);
    // The root and the folder by path: the descriptors name the launcher's mounts.
    if (chdir(s.root_path) != 0 || chroot(".") != 0 || chdir(s.cwd) != 0) fail(errno);
  } else if (s.root_fd >= 0 && (fchdir(s.root_fd) != 0 || chroot(".") != 0)) {
    fail(errno);
  }
  if (!s.own_from) {
    if (s.cwd_fd >= 0) {
      if (fchdir(s.cwd_fd) != 0) fail(errno);
    } else if (s.root_fd >= 0) {
      if (chdir("/tmp") != 0) fail(errno);
    } else if (s.cwd[0] != '\0' && chdir(s.cwd) != 0) {
      fail(errno);
    }
  }
  // Only the standard streams: nothing crosscheck or the launcher inherited.
  if (syscall(SYS_close_range, 3, ~0U, 0) != 0) fail(errno);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(s.program, s.argv, s.envp);
  fail(errno);
  _exit(127);
}

}  // namespace walled_spawn_detail

// Starts the program: 0 and its pid, or the errno of what failed (the
// child is then reaped already).
inline int walled_spawn(const WalledSpawn& s, pid_t* pid) {
  // No signal handler of the launcher may run in the child.
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &old);
  volatile int error = 0;
  pid_t child = vfork();
  if (child == 0) walled_spawn_detail::become_program(s, &error);
  int saved = errno;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (child < 0) return saved;
  if (error != 0) {
    int status;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return error;
  }
  *pid = child;
  return 0;
}

}  // namespace crosscheck
