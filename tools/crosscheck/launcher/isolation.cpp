#include "launcher/isolation.h"

#include "launcher/run_root.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/mount.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/ipc.h>
#include <sys/mount.h>
#include <sys/msg.h>
#include <sys/prctl.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <initializer_list>

namespace crosscheck {
namespace {

// The uid the programs have inside the walls when crosscheck runs as root;
// otherwise they keep crosscheck's own.
constexpr uid_t kRunIdForRoot = 1000;
// Outside, when crosscheck runs as root, each launcher's runs have a host
// uid and gid of their own, unprivileged: this base plus the launcher's pid
// (below 2^22), a range no account uses.
constexpr uid_t kHostRunIdBase = 2000000000;
// Filesystems whose mounts can show root's files as owned by the runs' uid.
constexpr const char* kIdmappable[] = {"ext4", "tmpfs", "xfs", "btrfs", "overlay"};
// Translates a pid of the caller's pid namespace into the one of the
// namespace descriptor (its thread-group leader).
constexpr unsigned long kNsGetTgidInPidns = _IOR(0xb7, 0x9, int);

struct State {
  std::uint32_t walls = 0;
  int host_proc = -1;   // the host's /proc, where pids are crosscheck's
  int host_pidns = -1;  // the host's pid namespace
  int refusal = 0;      // errno of why no run may start (no root)
  bool per_run_ipc = false;  // each run gets an IPC namespace of its own
  int queues = -1;  // the POSIX queues of the launcher's IPC namespace, emptied after each run
  bool ipc_possible = false;  // a run can make an IPC namespace of its own
} state;

int wall_index(std::uint32_t wall) { return __builtin_ctz(wall); }

void missing(LaunchHello* hello, std::uint32_t wall, int why) {
  hello->walls &= ~wall;
  hello->why[wall_index(wall)] = why;
}

bool write_text(const char* path, const char* text) {
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n = static_cast<ssize_t>(strlen(text));
  bool ok = write(fd, text, static_cast<std::size_t>(n)) == n;
  return close(fd) == 0 && ok;
}

// Inside the new user namespace the programs have one uid and one gid,
// `outside` on the host (never uid 0 inside, so no capability survives
// their exec).
bool map_ids(unsigned inside, unsigned inside_gid, unsigned outside, unsigned outside_gid) {
  char line[64];
  if (!write_text("/proc/self/setgroups", "deny")) return false;
  snprintf(line, sizeof line, "%u %u 1\n", inside_gid, outside_gid);
  if (!write_text("/proc/self/gid_map", line)) return false;
  snprintf(line, sizeof line, "%u %u 1\n", inside, outside);
  return write_text("/proc/self/uid_map", line);
}

int open_tree_clone(int dirfd, const char* path, unsigned flags) {
  return static_cast<int>(syscall(SYS_open_tree, dirfd, path, OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | flags));
}

bool set_mount_attr(int dirfd, const char* path, unsigned at_flags, std::uint64_t set, std::uint64_t clear) {
  mount_attr attr{};
  attr.attr_set = set;
  attr.attr_clr = clear;
  return syscall(SYS_mount_setattr, dirfd, path, at_flags, &attr, sizeof attr) == 0;
}

bool move_mount_to(int from, const char* to) {
  return syscall(SYS_move_mount, from, "", AT_FDCWD, to, MOVE_MOUNT_F_EMPTY_PATH) == 0;
}

// A user namespace whose only id is 0 inside and `id` outside: the
// idmapping of the mounts the runs see. A descriptor of it, or -1.
int idmap_namespace(uid_t id) {
  int gate[2];
  if (pipe2(gate, O_CLOEXEC) != 0) return -1;
  // The child only holds the namespace open until its maps are written.
  pid_t child = static_cast<pid_t>(syscall(SYS_clone, CLONE_NEWUSER | SIGCHLD, nullptr, nullptr, nullptr, nullptr));
  if (child == 0) {
    char c;
    close(gate[1]);
    while (read(gate[0], &c, 1) < 0 && errno == EINTR) {
    }
    _exit(0);
  }
  close(gate[0]);
  int fd = -1;
  if (child > 0) {
    char path[64], line[64];
    snprintf(line, sizeof line, "0 %u 1\n", static_cast<unsigned>(id));
    bool ok = true;
    for (const char* map : {"uid_map", "gid_map"}) {
      snprintf(path, sizeof path, "/proc/%d/%s", child, map);
      ok = ok && write_text(path, line);
    }
    snprintf(path, sizeof path, "/proc/%d/ns/user", child);
    if (ok) fd = open(path, O_RDONLY | O_CLOEXEC);
  }
  int why = errno;
  close(gate[1]);
  while (child > 0 && waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  errno = why;
  return fd;
}

bool idmappable(const char* type) {
  for (const char* t : kIdmappable)
    if (strcmp(t, type) == 0) return true;
  return false;
}

// A mountinfo path, where the kernel writes blanks and backslashes as \ooo.
void unescape(char* s) {
  char* out = s;
  for (const char* in = s; *in; ++out) {
    if (in[0] == '\\' && in[1] >= '0' && in[1] <= '3' && in[2] >= '0' && in[2] <= '7' &&
        in[3] >= '0' && in[3] <= '7') {
      *out = static_cast<char>((in[1] - '0') * 64 + (in[2] - '0') * 8 + (in[3] - '0'));
      in += 4;
    } else {
      *out = *in++;
    }
  }
  *out = '\0';
}

// Idmaps each mount of the detached clone `tree` of / whose filesystem
// allows it; the others (proc, sysfs, cgroups, devices) stay as they are,
// and so does a mount hidden under another. 0 when the root mount is
// idmapped, else the errno.
int idmap_tree(int tree, int userns) {
  FILE* info = fopen("/proc/self/mountinfo", "re");
  if (!info) return errno;
  mount_attr attr{};
  attr.attr_set = MOUNT_ATTR_IDMAP;
  attr.userns_fd = static_cast<std::uint64_t>(userns);
  int root_why = ENOENT;
  char* line = nullptr;
  std::size_t size = 0;
  while (getline(&line, &size, info) > 0) {
    // id parent major:minor root mount-point options... - type source options
    static char point[PATH_MAX], type[64];
    const char* tail = strstr(line, " - ");
    if (!tail || sscanf(tail + 3, "%63s", type) != 1 || !idmappable(type)) continue;
    if (sscanf(line, "%*s %*s %*s %*s %4095s", point) != 1 || point[0] != '/') continue;
    unescape(point);
    const char* inside = point + 1;
    unsigned flags = AT_SYMLINK_NOFOLLOW | (inside[0] ? 0 : AT_EMPTY_PATH);
    int rc = static_cast<int>(syscall(SYS_mount_setattr, tree, inside, flags, &attr, sizeof attr));
    if (inside[0] == '\0' && root_why != 0) root_why = rc == 0 ? 0 : errno;
  }
  free(line);
  fclose(info);
  return root_why;
}

// As root, in a mount namespace of the launcher's own (still in the host's
// user namespace, where root may idmap a mount): puts over / a clone of the
// whole tree in which host root's files show as owned by `id` (and files
// `id` creates are root's on disk), so that runs under that uid reach what
// root reaches, root's private folders too. 0 or the errno.
int idmap_root_files(uid_t id) {
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return errno;
  int userns = idmap_namespace(id);
  if (userns < 0) return errno;
  int tree = open_tree_clone(AT_FDCWD, "/", AT_RECURSIVE);
  int why = tree < 0 ? errno : idmap_tree(tree, userns);
  close(userns);
  char cwd[PATH_MAX];
  bool has_cwd = getcwd(cwd, sizeof cwd) != nullptr;
  // The launcher's root moves onto the clone, the top of the stack on /.
  if (why == 0 && (!move_mount_to(tree, "/") || fchdir(tree) != 0 || chroot(".") != 0)) why = errno;
  if (tree >= 0) close(tree);
  if (why == 0 && (!has_cwd || chdir(cwd) != 0) && chdir("/") != 0) why = errno;
  return why;
}

// Becomes `id` on the host, uid and gid, with no other group: no privilege
// is left. False when an id could not be changed.
bool become(uid_t id) {
  pid_t parent = getppid();
  bool ok = setgroups(0, nullptr) == 0 && setresgid(id, id, id) == 0 && setresuid(id, id, id) == 0;
  // Changing ids cleared these: the user namespace's maps are written
  // through /proc/self, and the launcher still ends with crosscheck.
  prctl(PR_SET_DUMPABLE, 1);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(0);
  return ok;
}

// The launcher itself stays outside the pid namespace, waiting for the
// server inside: it holds nothing, and ends with it.
[[noreturn]] void wait_for_server(pid_t server) {
  close(kLaunchSocketFd);
  prctl(PR_SET_DUMPABLE, 0);  // it may share its uid with the runs
  int status = 0;
  while (waitpid(server, &status, 0) < 0 && errno == EINTR) {
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

// The mounts of the new namespace: private, /proc of the pid namespace,
// everything read-only (the launcher's own view), and the runs' root
// (run_root.h), in place of /run. A root that cannot be built stops every
// run (`root_why`): the runs would see the host.
void build_filesystem(LaunchHello* hello) {
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    int why = errno;
    missing(hello, kWallFilesystem, why);
    missing(hello, kWallTmp, why);
    missing(hello, kWallProcesses, why);
    hello->root_why = why;
    return;
  }
  state.host_proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (state.host_proc < 0 ||
      mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
    missing(hello, kWallProcesses, errno);
  // The launcher's own view; the runs see only their root.
  set_mount_attr(AT_FDCWD, "/", AT_RECURSIVE, MOUNT_ATTR_RDONLY | MOUNT_ATTR_NOSUID, 0);
  if (int why = build_run_root(); why != 0) {
    missing(hello, kWallFilesystem, why);
    missing(hello, kWallTmp, why);
    hello->root_why = why;
  }
}

// The POSIX message queues of this process's IPC namespace, as a folder:
// a mount of the namespace's mqueue filesystem that is never attached
// anywhere (no run can reach it). -1 with errno when there is none.
int open_own_queues() {
  int fs = static_cast<int>(syscall(SYS_fsopen, "mqueue", FSOPEN_CLOEXEC));
  if (fs < 0) return -1;
  int mnt = -1;
  if (syscall(SYS_fsconfig, fs, FSCONFIG_CMD_CREATE, nullptr, nullptr, 0) == 0)
    mnt = static_cast<int>(syscall(SYS_fsmount, fs, FSMOUNT_CLOEXEC, 0));
  int why = errno;
  close(fs);
  int dir = mnt < 0 ? -1 : openat(mnt, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (mnt >= 0) why = errno, close(mnt);
  errno = why;
  return dir;
}

// Removes every POSIX queue of the namespace (folder `queues`); false when
// one stays.
bool remove_queues(int queues) {
  alignas(8) char buf[4096];
  bool cleared = true;
  for (;;) {
    if (lseek(queues, 0, SEEK_SET) != 0) return false;
    long n = syscall(SYS_getdents64, queues, buf, sizeof buf);
    if (n < 0) return false;
    bool removed = false;
    for (long at = 0; at < n;) {
      auto* e = reinterpret_cast<dirent64*>(buf + at);
      at += e->d_reclen;
      if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
      if (unlinkat(queues, e->d_name, 0) == 0) removed = true;
      else cleared = false;
    }
    // A full page of names: there may be more.
    if (!removed || n < static_cast<long>(sizeof buf) / 2) return cleared;
  }
}

// Removes every SysV object of the launcher's IPC namespace: after a run
// ended, none is anyone's. Each kind is asked first how many there are, so
// that an empty namespace costs three calls. False when one stays.
bool remove_sysv_objects() {
  bool cleared = true;
  shm_info shm{};
  int last = shmctl(0, SHM_INFO, reinterpret_cast<shmid_ds*>(&shm));
  for (int i = 0; shm.used_ids > 0 && i <= last; ++i) {
    shmid_ds ds{};
    int id = shmctl(i, SHM_STAT_ANY, &ds);
    if (id >= 0 && shmctl(id, IPC_RMID, nullptr) != 0) cleared = false;
  }
  seminfo sem{};
  last = semctl(0, 0, SEM_INFO, &sem);
  for (int i = 0; sem.semusz > 0 && i <= last; ++i) {
    semid_ds ds{};
    int id = semctl(i, 0, SEM_STAT_ANY, &ds);
    if (id >= 0 && semctl(id, 0, IPC_RMID) != 0) cleared = false;
  }
  msginfo msg{};
  last = msgctl(0, MSG_INFO, reinterpret_cast<msqid_ds*>(&msg));
  for (int i = 0; msg.msgpool > 0 && i <= last; ++i) {
    msqid_ds ds{};
    int id = msgctl(i, MSG_STAT_ANY, &ds);
    if (id >= 0 && msgctl(id, IPC_RMID, nullptr) != 0) cleared = false;
  }
  if (shm.used_ids == 0 && sem.semusz == 0 && msg.msgpool == 0) return true;  // there were none
  // Asked again: what the loops missed (an index past `last`) is still counted.
  shmctl(0, SHM_INFO, reinterpret_cast<shmid_ds*>(&shm));
  semctl(0, 0, SEM_INFO, &sem);
  msgctl(0, MSG_INFO, reinterpret_cast<msqid_ds*>(&msg));
  return cleared && shm.used_ids == 0 && sem.semusz == 0 && msg.msgpool == 0;
}

// Whether a process can have an IPC namespace of its own: tried once, in a
// child, so that each run can get a fresh one. 0 or the errno.
int try_ipc_namespace() {
  pid_t child = fork();
  if (child == 0) _exit(unshare(CLONE_NEWIPC) == 0 ? 0 : (errno & 0xff));
  if (child < 0) return errno;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : ECHILD;
}

pid_t pid_in_host_proc(const char* entry) {
  char buf[32];
  ssize_t n = readlinkat(state.host_proc, entry, buf, sizeof buf - 1);
  if (n <= 0) return 0;
  buf[n] = '\0';
  return static_cast<pid_t>(atoi(buf));
}

}  // namespace

void build_walls(LaunchHello* hello) {
  hello->walls = 0;
  hello->server_pid = getpid();
  uid_t uid = getuid();
  gid_t gid = getgid();
  // Who the runs are inside; outside, crosscheck's ids or, as root, their own.
  unsigned inside = uid == 0 ? kRunIdForRoot : uid;
  unsigned inside_gid = gid == 0 ? kRunIdForRoot : gid;
  state.host_pidns = open("/proc/self/ns/pid", O_RDONLY | O_CLOEXEC);
  if (uid == 0) {
    uid_t own = kHostRunIdBase + static_cast<uid_t>(getpid());
    hello->run_uid_why = idmap_root_files(own);
    if (hello->run_uid_why == 0 && !become(own)) hello->run_uid_why = errno;
  }
  hello->run_uid = getuid();
  uid_t outside = getuid();
  gid_t outside_gid = getgid();
  constexpr int kAll = CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET | CLONE_NEWIPC | CLONE_NEWPID;
  if (unshare(kAll) != 0 || !map_ids(inside, inside_gid, outside, outside_gid)) {
    for (int& why : hello->why) why = errno;
    hello->ipc_why = errno;
    return;
  }
  // The first process started now is the pid namespace's pid 1: the server.
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_IGN);
  pid_t server = fork();
  if (server < 0) _exit(1);
  if (server > 0) wait_for_server(server);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  prctl(PR_SET_DUMPABLE, 0);  // not to be traced or looked into by its runs
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);

  hello->walls = kWallNetwork | kWallFilesystem | kWallTmp | kWallProcesses;
  build_filesystem(hello);
  if (hello->walls & kWallProcesses) {
    pid_t outside = pid_in_host_proc("self");
    if (outside > 0) hello->server_pid = outside;
    else missing(hello, kWallProcesses, ESRCH);
  }
  // The namespace made above is the launcher's own: emptied after each run,
  // it is as fresh as a new one per run, without the cost of making one
  // (and of its teardown) for every run. Where its queues cannot be reached,
  // each run makes a namespace of its own as before.
  int possible = try_ipc_namespace();
  state.ipc_possible = possible == 0;
  state.queues = open_own_queues();
  if (state.queues >= 0 && remove_sysv_objects() && remove_queues(state.queues)) {
    hello->ipc_why = 0;
    hello->ipc_emptied = 1;
  } else {
    if (state.queues >= 0) close(state.queues);
    state.queues = -1;
    hello->ipc_why = possible;
    state.per_run_ipc = state.ipc_possible;
  }
  state.refusal = hello->root_why;
  state.walls = hello->walls;
}

int enter_root(const char* cwd, char* const* shown, int count, const RootWrites& writes, int* root_fd,
               int* cwd_fd) {
  *root_fd = *cwd_fd = -1;
  if (state.refusal != 0) return state.refusal;
  if (!(state.walls & kWallFilesystem)) return 0;
  return prepare_run_root(cwd, shown, count, writes, root_fd, cwd_fd);
}

bool run_writes_done() { return (state.walls & kWallFilesystem) && return_run_writes(); }

bool per_run_ipc() { return state.per_run_ipc; }

bool ipc_namespaces_possible() { return state.ipc_possible; }

int open_input(const char* path) {
  if (!(state.walls & kWallFilesystem) || path[0] == '\0') return -1;
  return open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
}

pid_t pid_outside(pid_t pid, int pidfd) {
  if (!(state.walls & kWallProcesses)) return pid;
  if (state.host_pidns >= 0) {
    int outside = ioctl(state.host_pidns, kNsGetTgidInPidns, pid);
    if (outside > 0) return outside;
  }
  char path[64];
  snprintf(path, sizeof path, "self/fdinfo/%d", pidfd);
  int fd = openat(state.host_proc, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[512];
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return 0;
  buf[n] = '\0';
  const char* line = strstr(buf, "\nPid:");
  return line ? static_cast<pid_t>(atoi(line + 5)) : 0;
}

bool owns_pid_namespace() { return (state.walls & kWallProcesses) != 0; }

void unpin_run(pid_t pid) {
  cpu_set_t all;
  CPU_ZERO(&all);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &all);
  sched_setaffinity(pid, sizeof all, &all);
  if (!owns_pid_namespace()) return;
  // Every task of the namespace is the run's: those it started early too.
  DIR* proc = opendir("/proc");
  if (!proc) return;
  while (dirent* e = readdir(proc)) {
    pid_t task = static_cast<pid_t>(atoi(e->d_name));
    if (task > 1 && task != pid) sched_setaffinity(task, sizeof all, &all);
  }
  closedir(proc);
}

bool clear_ipc() {
  if (state.queues < 0) return true;
  if (remove_sysv_objects() && remove_queues(state.queues)) return true;
  state.refusal = EIO;  // a note for the next run that cannot be taken away
  return false;
}

void after_run() {
  if ((state.walls & kWallFilesystem) && !clear_run_root()) state.refusal = EIO;
}

}  // namespace crosscheck
