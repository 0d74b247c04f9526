// crosscheck_launch: crosscheck's resident launcher, one per worker thread.
//
// Started once with a socket on descriptor 3 (see launch_protocol.h), it
// starts each program it is sent with the descriptors it is given, in a
// process group of its own and behind the run's walls (walled_spawn.h),
// waits for it and reports its status, peak memory, CPU time and wall time.
// Every run then costs one exec, not two. A group of programs (several
// requests, one per member) is started likewise and reported member by
// member as each ends (serve_group).
//
// It exists for the memory figure. A process started with vfork semantics
// is charged, up to its exec, the peak resident set of the
// process that started it. Started from crosscheck, every program would show
// at least crosscheck's own megabytes; started from this launcher, only the
// launcher's few hundred kilobytes. Hence no iostream and no allocation
// beyond the request buffer, static linking and no sanitizers.
//
// It is also a child subreaper: whatever a program leaves running (a child
// in a new session, say) comes back to it when the program ends, and is
// killed and reaped before the run is reported as over, so no descendant
// outlives its run.
//
// It builds its walls once, as it starts (isolation.h): then it serves its
// runs from inside them, as pid 1 of a pid namespace of its own.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <vector>

#include "launcher/isolation.h"
#include "launcher/run_root.h"
#include "running/launch_protocol.h"
#include "running/pid_list.h"
#include "running/run_environment.h"
#include "launcher/walled_spawn.h"

namespace {

using namespace crosscheck;

constexpr int kSock = kLaunchSocketFd;

void say(const char* text) {
  ssize_t ignored = write(STDERR_FILENO, text, strlen(text));
  (void)ignored;
}

long long now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

long long cpu_ns(const rusage& u) {
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000000LL +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1000LL;
}

// A start and an end reported at once, in the order crosscheck reads them.
struct Report {
  LaunchStarted started;
  LaunchEnded ended;
};

// A record smaller than the socket's buffer goes out whole.
template <class Record>
bool send_record(const Record& record) {
  return send(kSock, &record, sizeof record, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof record);
}

struct Request {
  LaunchRequest head;
  std::vector<char> strings;
  int fds[3] = {-1, -1, -1};  // standard input, output, error of the program
  int cgroup_fds[kMaxSentCgroups];  // cgroup.procs files sent with it (a group's member)
  int cgroup_fd_count = 0;
  std::vector<char*> argv;
  const char* cwd = "";
  const char* stdin_path = "";
  std::vector<char*> shown;  // paths the run is shown in its root
  const char* own_from = nullptr;  // a folder of this program's own, and where it sees it
  const char* own_at = nullptr;
  std::vector<char*> env;    // NAME=VALUE added to its environment

  ~Request() {
    for (int fd : fds)
      if (fd >= 0) close(fd);
    for (int i = 0; i < cgroup_fd_count; ++i) close(cgroup_fds[i]);
  }
};

// The descriptors after the three streams: the cgroup.procs files of a
// group's member (the control buffer holds no more than kMaxSentCgroups).
void take_sent_cgroups(Request& r, const int* fds, std::size_t n) {
  for (std::size_t i = 3; i < n && r.cgroup_fd_count < kMaxSentCgroups; ++i)
    memcpy(&r.cgroup_fds[r.cgroup_fd_count++], fds + i, sizeof(int));
}

// Reads the next request; false at the end of the socket (crosscheck is done).
bool receive(Request& r) {
  char control[CMSG_SPACE(sizeof(int) * (3 + kMaxSentCgroups))];
  iovec iov{&r.head, sizeof r.head};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t got;
  while ((got = recvmsg(kSock, &msg, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
  }
  if (got <= 0) return false;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    std::size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    memcpy(r.fds, CMSG_DATA(c), sizeof(int) * (n < 3 ? n : 3));
    take_sent_cgroups(r, reinterpret_cast<const int*>(CMSG_DATA(c)), n);
  }
  if (got != static_cast<ssize_t>(sizeof r.head) &&
      !read_exactly(kSock, reinterpret_cast<char*>(&r.head) + got,
                    sizeof r.head - static_cast<std::size_t>(got)))
    return false;
  if (r.head.payload > kMaxLaunchPayload || r.fds[2] < 0) return false;
  r.strings.resize(r.head.payload + 1, '\0');  // a last NUL whatever was sent
  if (!read_exactly(kSock, r.strings.data(), r.head.payload)) return false;
  // program, directory, input, then argc arguments and the shown paths,
  // each ending in a NUL byte
  std::vector<char*> parts;
  for (std::size_t i = 0; i < r.head.payload; ++i) {
    parts.push_back(&r.strings[i]);
    while (r.strings[i] != '\0') ++i;
  }
  std::size_t argc = r.head.argc, shown = r.head.visible, own = r.head.own_folder ? 2 : 0, env = r.head.env;
  if (r.head.own_folder > 1 || argc > kMaxLaunchPayload || shown > kMaxLaunchPayload || env > kMaxRunEnv ||
      parts.size() != 3 + argc + shown + own + env)
    return false;
  r.argv.push_back(parts[0]);
  r.cwd = parts[1];
  r.stdin_path = parts[2];
  r.argv.insert(r.argv.end(), parts.begin() + 3, parts.begin() + 3 + static_cast<long>(argc));
  r.argv.push_back(nullptr);
  r.shown.assign(parts.begin() + 3 + static_cast<long>(argc), parts.end() - static_cast<long>(own + env));
  if (own) {
    r.own_from = parts[parts.size() - env - 2];
    r.own_at = parts[parts.size() - env - 1];
  }
  r.env.assign(parts.end() - static_cast<long>(env), parts.end());
  return true;
}

// The pids of this launcher's children, from the kernel's list.
std::vector<pid_t> children() {
  std::vector<pid_t> pids;
  char path[64];
  snprintf(path, sizeof path, "/proc/self/task/%d/children", static_cast<int>(getpid()));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return pids;
  append_pids_from(fd, pids);
  close(fd);
  return pids;
}

// Kills and reaps everything the program left behind: its group, and every
// process that came back to this subreaper, until no child is left. An
// orphan made by a kill comes back too and goes in the next round.
void sweep_processes(pid_t group) {
  // No child left: nothing is. Every process a run leaves has the launcher
  // (the namespace's init, or else their subreaper) as an ancestor, and the
  // topmost one alive is its child once the run itself is reaped. (A kill
  // of -1 looks at every task of the machine: a cost per run.)
  int status;
  pid_t first;
  while ((first = waitpid(-1, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (first < 0) return;
  // Inside its own pid namespace every other process is the run's.
  kill(owns_pid_namespace() ? -1 : -group, SIGKILL);
  for (;;) {
    pid_t done = waitpid(-1, &status, WNOHANG);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return;  // no child left
    if (done > 0) continue;
    for (pid_t child : children()) {
      kill(-child, SIGKILL);  // a child that leads a group of its own
      kill(child, SIGKILL);
    }
    while ((done = waitpid(-1, &status, 0)) < 0 && errno == EINTR) {
    }
    if (done < 0) return;
  }
}

// Ends every process the run left and reaps them all; then nothing of the
// run stays in the launcher's IPC namespace either.
void sweep(pid_t group) {
  sweep_processes(group);
  clear_ipc();
}

// Each run starts on one CPU: the one this launcher is on when it starts the
// program, chosen by the scheduler as it woke the launcher for the request.
// A program moved between CPUs as it starts costs a good part of a short
// run on a small machine; kept on one, it starts as fast as from a plain
// loop. The launcher itself is free again as soon as the program is started,
// and a run still going after its first few milliseconds may use every CPU
// again, so that it never waits for a busy CPU while another is free.
class CpuPin {
 public:
  CpuPin() {
    several_ = sched_getaffinity(0, sizeof allowed_, &allowed_) == 0 && CPU_COUNT(&allowed_) > 1;
  }
  void here() {
    int cpu = sched_getcpu();
    if (!several_ || cpu < 0 || cpu >= CPU_SETSIZE) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
  }
  void release() {
    if (several_) sched_setaffinity(0, sizeof allowed_, &allowed_);
  }

 private:
  cpu_set_t allowed_;
  bool several_ = false;
};

// The cgroup.procs files of this launcher's worker cgroups, open for the
// programs to write themselves into (opened before the walls made every
// mount read-only).
struct Cgroups {
  int fds[8];
  int count = 0;
};

// The run's environment: fixed, with HOME at its folder (see run_environment.h).
char run_home[PATH_MAX + 8];
const char* run_envp[4 + kMostAddedVariables];

// A folder of the program's own (an interactor's feedback folder): it must
// be an empty folder inside the working folder, where the vfork child mounts
// the host folder in a mount namespace of its own (walled_spawn.h), so that
// the other programs of its group see only the empty folder. Only behind the
// root: without it crosscheck links the folder instead and sends none.
char own_folder_target[PATH_MAX];

int own_folder_place(const char* cwd, const char* from, const char* at, int root_fd, WalledSpawn* s) {
  std::size_t n = strlen(cwd);
  if (root_fd < 0) return EPERM;
  if (n == 0 || strncmp(at, cwd, n) != 0 || at[n] != '/' || strstr(at + n, "/..") || from[0] != '/')
    return EINVAL;
  if (snprintf(own_folder_target, sizeof own_folder_target, "%s%s", run_root_place(), at) >=
      static_cast<int>(sizeof own_folder_target))
    return ENAMETOOLONG;
  s->own_from = from;
  s->own_at = own_folder_target;
  s->root_path = run_root_place();
  return 0;
}

// The run's input is opened again through the walls, where it is read-only
// (and no path of it is in the run's root); its folder and what it is shown
// are put in its root. Where the run may not start, *error says why.
// `first_of_run`: false for a group's later members, which find the folder
// as the first one made it.
WalledSpawn walled(Request& r, const Cgroups& cgroups, bool first_of_run, bool in_group, int* error) {
  if (int input = open_input(r.stdin_path); input >= 0) {
    close(r.fds[0]);
    r.fds[0] = input;
  }
  WalledSpawn s;
  s.program = r.argv[0];
  s.argv = r.argv.data();
  s.cwd = r.cwd;
  *error = fill_run_environment(r.cwd, run_home, run_envp, r.env.data(), r.env.size()) ? 0 : ENAMETOOLONG;
  RootWrites writes{r.head.write_bytes, r.head.write_files, first_of_run};
  if (*error == 0)
    *error = enter_root(r.cwd, r.shown.data(), static_cast<int>(r.shown.size()), writes, &s.root_fd, &s.cwd_fd);
  if (*error == 0 && r.own_from) *error = own_folder_place(r.cwd, r.own_from, r.own_at, s.root_fd, &s);
  s.envp = const_cast<char* const*>(run_envp);
  // The members of a group each have one of their own: a submission must not
  // reach what its interactor keeps in SysV memory or a queue.
  s.new_ipc = per_run_ipc() || (in_group && ipc_namespaces_possible());
  for (int i = 0; i < 3; ++i) s.fds[i] = r.fds[i];
  if (r.head.cgroups == kCgroupsSent) {
    s.cgroup_procs = r.cgroup_fds;
    s.cgroup_count = r.cgroup_fd_count;
  } else if (r.head.cgroups) {
    s.cgroup_procs = cgroups.fds;
    s.cgroup_count = cgroups.count;
  }
  s.address_space = r.head.address_space;
  s.file_size = r.head.file_size;
  s.processes = r.head.processes;
  return s;
}

// Starts one program, waits for it and all it left behind, and reports.
// How long a program may run before its start is reported on its own. A
// shorter run reports its start together with its end, so crosscheck is
// woken once per run; a longer one is reported in time for crosscheck's
// first look at its CPU time.
constexpr int kQuietStartMs = 10;

// The program being run, for the signal handler below; 0 between runs.
volatile sig_atomic_t current_group = 0;
// The members of the group being run, the same way.
volatile sig_atomic_t current_members[kMaxGroupMembers] = {};

// An interrupt (Ctrl-C reaches this launcher too, as it shares crosscheck's
// process group) ends the program being run, not the launcher: the run is
// then reaped and reported as usual.
void end_current_run(int) {
  if (current_group > 0) kill(-static_cast<pid_t>(current_group), SIGKILL);
  for (auto& member : current_members)
    if (member > 0) kill(-static_cast<pid_t>(member), SIGKILL);
}

// True when the program ends within `ms` milliseconds.
bool ends_within(int pidfd, int ms) {
  if (pidfd < 0) return false;  // a kernel without pidfd: report the start now
  pollfd p{pidfd, POLLIN, 0};
  int got;
  while ((got = poll(&p, 1, ms)) < 0 && errno == EINTR) {
  }
  return got > 0;
}

// Starts one program, waits for it and all it left behind, and reports.
bool serve(Request& r, const Cgroups& cgroups, CpuPin& pin) {
  rusage before{};
  getrusage(RUSAGE_CHILDREN, &before);
  long long start = now_ns();
  pid_t pid = 0;
  pin.here();  // the program keeps this CPU
  int rc = 0;
  WalledSpawn spawn = walled(r, cgroups, true, false, &rc);
  if (rc == 0) rc = walled_spawn(spawn, &pid);
  pin.release();
  if (rc == 0) current_group = pid;
  int pidfd = rc == 0 ? static_cast<int>(syscall(SYS_pidfd_open, pid, 0)) : -1;
  pid_t outside = rc == 0 ? pid_outside(pid, pidfd) : 0;
  if (rc == 0 && outside <= 0) {  // crosscheck could not tell it apart: not run
    sweep(pid);
    current_group = 0;
    rc = ESRCH;
  }
  for (int& fd : r.fds) {  // only the program holds its streams now
    if (fd >= 0) close(fd);
    fd = -1;
  }
  Report report;
  report.started.error = rc;
  report.started.pid = rc == 0 ? outside : 0;
  report.started.start_ns = start;
  if (rc != 0) {
    if (pidfd >= 0) close(pidfd);
    bool sent = send_record(report.started);
    after_run();
    return sent;
  }
  bool quick = ends_within(pidfd, kQuietStartMs);
  if (pidfd >= 0) close(pidfd);
  if (!quick) unpin_run(pid);  // a longer run may use any free CPU
  if (!quick && !send_record(report.started)) {  // crosscheck is gone: so is the run
    sweep(pid);
    current_group = 0;
    return false;
  }

  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return false;
  }
  LaunchEnded& ended = report.ended;
  ended.wall_ns = now_ns() - start;
  sweep(pid);
  current_group = 0;
  rusage after{};
  getrusage(RUSAGE_CHILDREN, &after);
  ended.status = status;
  ended.max_rss_kb = usage.ru_maxrss;
  ended.cpu_ns = cpu_ns(after) - cpu_ns(before);
  ended.write_cap = run_writes_done() ? 1 : 0;  // its folder back to crosscheck first
  bool sent = quick ? send_record(report) : send_record(ended);
  after_run();
  return sent;
}

// ---- A member's own mount namespace ------------------------------------
//
// The last reference to a mount namespace takes its mounts down and waits
// for an RCU grace period (3 to 30 ms on a busy machine). Were it the
// interactor's own, its exit would wait for that before the launcher could
// reap it, and the group's report with it. So the launcher holds the
// namespace of a member that has one while it runs and lets go of it once
// the group is reported: the wait then overlaps crosscheck's work on the
// result. (Not on a thread of its own: crosscheck removes the folder the
// namespace mounted on as soon as it has the report, and a removal while
// the namespace lives waits for a grace period of its own.)

// A descriptor of the mount namespace of `pid` (started, not reaped), or -1.
int hold_mount_namespace(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/ns/mnt", static_cast<int>(pid));
  return open(path, O_RDONLY | O_CLOEXEC);
}

// ---- A group of processes (see launch_protocol.h) ----------------------

// One member of the group being served.
struct Member {
  Request* request = nullptr;
  pid_t pid = 0;  // inside the walls; 0: not started
  int pidfd = -1;
  int mount_ns = -1;  // its own mount namespace, held (see hold_mount_namespace)
  bool ended = false;
  LaunchStarted started;
  LaunchEnded report;
};

struct Group {
  Member members[kMaxGroupMembers];
  std::uint32_t size = 0;
  int order[kMaxGroupMembers] = {};  // the members in the order they ended
  std::uint32_t ended = 0;
  // Once the group is over and reported, its members' namespaces go.
  ~Group() {
    for (Member& m : members)
      if (m.mount_ns >= 0) close(m.mount_ns);
  }
};

// A member's end: what it left in its process group is killed at once (it
// would hold the pipes of the others open), its figures kept for its report.
// Members seen ended in one look share its time `at`: which of them ended
// first cannot be told.
void member_ended(Group& g, std::uint32_t index, int status, const rusage& usage, long long at) {
  Member& m = g.members[index];
  kill(-m.pid, SIGKILL);
  current_members[index] = 0;
  m.ended = true;
  m.report.status = status;
  m.report.member = static_cast<std::int32_t>(index);
  m.report.max_rss_kb = usage.ru_maxrss;
  m.report.cpu_ns = cpu_ns(usage);
  m.report.wall_ns = at - m.started.start_ns;
  if (m.pidfd >= 0) close(m.pidfd);
  m.pidfd = -1;
  g.order[g.ended++] = static_cast<int>(index);
}

// Starts every member in its order: -1, or the index of the one that could
// not start (its errno in *error; those before it are running).
int start_members(Group& g, const Cgroups& cgroups, CpuPin& pin, int* error) {
  for (std::uint32_t i = 0; i < g.size; ++i) {
    Member& m = g.members[i];
    m.started.start_ns = now_ns();
    pin.here();  // the whole group starts on this CPU
    int rc = 0;
    WalledSpawn spawn = walled(*m.request, cgroups, i == 0, true, &rc);
    if (rc == 0) rc = walled_spawn(spawn, &m.pid);
    pin.release();
    if (rc == 0) {
      current_members[i] = m.pid;
      m.pidfd = static_cast<int>(syscall(SYS_pidfd_open, m.pid, 0));
      if (spawn.own_from) m.mount_ns = hold_mount_namespace(m.pid);
      m.started.pid = pid_outside(m.pid, m.pidfd);
      if (m.started.pid <= 0) rc = ESRCH;  // crosscheck could not tell it apart
    }
    for (int& fd : m.request->fds) {  // only the member holds its streams now
      if (fd >= 0) close(fd);
      fd = -1;
    }
    if (rc != 0) {
      *error = rc;
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Kills and reaps every member that started and all they left behind.
void sweep_members(Group& g) {
  pid_t any = 0;
  for (std::uint32_t i = 0; i < g.size; ++i) {
    Member& m = g.members[i];
    if (m.pid > 0) {
      kill(-m.pid, SIGKILL);
      any = m.pid;
    }
    if (m.pidfd >= 0) close(m.pidfd);
    m.pidfd = -1;
    current_members[i] = 0;
  }
  if (any > 0) sweep(any);
}

// Reaps the members that end within `ms` milliseconds; the number still going.
std::uint32_t reap_within(Group& g, int ms) {
  long long deadline = now_ns() + ms * 1000000LL;
  while (g.ended < g.size) {
    pollfd fds[kMaxGroupMembers];
    std::uint32_t index[kMaxGroupMembers], count = 0;
    for (std::uint32_t i = 0; i < g.size; ++i) {
      if (g.members[i].ended) continue;
      if (g.members[i].pidfd < 0) return g.size - g.ended;  // no pidfd: report the starts now
      fds[count] = pollfd{g.members[i].pidfd, POLLIN, 0};
      index[count++] = i;
    }
    long long left = deadline - now_ns();
    if (left <= 0) break;
    int got = poll(fds, count, static_cast<int>((left + 999999) / 1000000));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    long long at = now_ns();
    for (std::uint32_t k = 0; k < count; ++k) {
      if (!fds[k].revents) continue;
      int status = 0;
      rusage usage{};
      if (wait4(g.members[index[k]].pid, &status, WNOHANG, &usage) > 0)
        member_ended(g, index[k], status, usage, at);
    }
  }
  return g.size - g.ended;
}

// After the group's last end: its folder back to crosscheck, and whether
// the write cap was reached, in the last member's report.
void mark_write_cap(Group& g) {
  if (g.ended > 0) g.members[g.order[g.ended - 1]].report.write_cap = run_writes_done() ? 1 : 0;
}

template <class Record>
bool send_records(const Record* records, std::size_t count) {
  std::size_t size = sizeof(Record) * count;
  return send(kSock, records, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

bool send_starts(const Group& g) {
  LaunchStarted starts[kMaxGroupMembers];
  for (std::uint32_t i = 0; i < g.size; ++i) starts[i] = g.members[i].started;
  return send_records(starts, g.size);
}

// The reports of the members that ended from the `from`th on, in their order.
bool send_ends(const Group& g, std::uint32_t from) {
  LaunchEnded ends[kMaxGroupMembers];
  std::uint32_t count = 0;
  for (std::uint32_t k = from; k < g.ended; ++k) ends[count++] = g.members[g.order[k]].report;
  return count == 0 || send_records(ends, count);
}

// Waits for the members still going, reporting each end as it comes; the
// last once everything the group left behind has been reaped.
bool reap_the_rest(Group& g) {
  while (g.ended < g.size) {
    int status = 0;
    rusage usage{};
    pid_t done = wait4(-1, &status, 0, &usage);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return false;
    // Whatever else has ended by now ended at the same moment, as far as
    // can be told.
    long long at = now_ns();
    std::uint32_t reported = g.ended;
    for (; done > 0; done = wait4(-1, &status, WNOHANG, &usage)) {
      for (std::uint32_t i = 0; i < g.size; ++i)
        if (!g.members[i].ended && g.members[i].pid == done) member_ended(g, i, status, usage, at);
    }
    if (g.ended == g.size) {
      sweep(g.members[0].pid);
      mark_write_cap(g);
    }
    if (!send_ends(g, reported)) return false;
  }
  return true;
}

// Starts a group (its first request read already, the others follow), waits
// for its members and all they left behind, and reports.
bool serve_group(Request& first, const Cgroups& cgroups, CpuPin& pin) {
  if (first.head.group_size > kMaxGroupMembers) return false;
  Request rest[kMaxGroupMembers - 1];
  Group g;
  g.size = first.head.group_size;
  g.members[0].request = &first;
  for (std::uint32_t i = 1; i < g.size; ++i) {
    if (!receive(rest[i - 1]) || rest[i - 1].head.group_size != 0) return false;
    g.members[i].request = &rest[i - 1];
  }
  int error = 0;
  int failed = start_members(g, cgroups, pin, &error);
  if (failed >= 0) {  // none runs
    sweep_members(g);
    for (std::uint32_t i = 0; i < g.size; ++i) {
      g.members[i].started.error = static_cast<int>(i) == failed ? error : ECANCELED;
      g.members[i].started.pid = 0;
    }
    bool sent = send_starts(g);
    after_run();
    return sent;
  }
  std::uint32_t live = reap_within(g, kQuietStartMs);
  for (std::uint32_t i = 0; i < g.size && live > 0; ++i)
    if (!g.members[i].ended) unpin_run(g.members[i].pid);  // a longer run may use any free CPU
  if (live == 0) {
    sweep(g.members[0].pid);
    mark_write_cap(g);
  }
  bool sent = send_starts(g) && send_ends(g, 0) && (live == 0 || reap_the_rest(g));
  if (!sent) sweep_members(g);  // crosscheck is gone: so is the group
  after_run();
  return sent;
}

}  // namespace

int main(int argc, char** argv) {
  int flags = fcntl(kSock, F_GETFD);
  if (flags < 0 || fcntl(kSock, F_SETFD, flags | FD_CLOEXEC) != 0) {
    say("usage: crosscheck_launch, with crosscheck's socket on descriptor 3\n");
    return 2;
  }
  // Nothing crosscheck inherited (a `7>>file` of its shell) stays open here.
  syscall(SYS_close_range, kSock + 1, ~0U, 0);
  // Nor a signal it ignored (an exec keeps those): the programs start with
  // every disposition at its default, and only the launcher's own are put
  // back before each one starts (walled_spawn.h).
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction was{};
    if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) signal(sig, SIG_DFL);
  }
  // Gone with crosscheck; orphans of the programs come back here.
  pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) return 0;
  // Each program enters these before it starts (see walled_spawn.h). They
  // are opened before the walls, which make every mount read-only.
  Cgroups cgroups;
  for (int i = 1; i < argc && cgroups.count < 8; ++i) {
    int fd = open(argv[i], O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
      say("crosscheck_launch: cannot open a cgroup's cgroup.procs\n");
      return 2;
    }
    cgroups.fds[cgroups.count++] = fd;
  }
  LaunchHello hello;
  build_walls(&hello);
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  // A run in progress is ended by crosscheck; the launcher itself only stops
  // when crosscheck closes the socket.
  signal(SIGPIPE, SIG_IGN);
  struct sigaction on_interrupt{};
  on_interrupt.sa_handler = end_current_run;
  sigemptyset(&on_interrupt.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &on_interrupt, nullptr);
  // As the first process of a pid namespace, this server takes every run
  // with it when it is killed with crosscheck. Without one, crosscheck's end
  // ends the run in progress instead, and the launcher sweeps all it left
  // (it is their subreaper) before it ends at the end of the socket.
  if (getpid() != 1) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) return 0;
  }
  if (!send_record(hello)) return 0;

  CpuPin pin;
  for (;;) {
    Request r;
    if (!receive(r)) return 0;
    bool served = r.head.group_size >= 2 ? serve_group(r, cgroups, pin) : serve(r, cgroups, pin);
    if (!served) return 0;
  }
}
