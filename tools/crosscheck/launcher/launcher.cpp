// crosscheck_launch: crosscheck's resident launcher, one per worker thread.
//
// Started once with a socket on descriptor 3 (see launch_protocol.h), it
// starts each program it is sent with the descriptors it is given, in a
// process group of its own and behind the run's walls (walled_spawn.h),
// waits for it and reports its status, peak memory, CPU time and wall time.
// Every run then costs one exec, not two.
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
#include "running/launch_protocol.h"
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
  std::vector<char*> argv;
  const char* cwd = "";
  const char* stdin_path = "";
  std::vector<char*> shown;  // paths the run is shown in its root

  ~Request() {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
};

// Reads the next request; false at the end of the socket (crosscheck is done).
bool receive(Request& r) {
  char control[CMSG_SPACE(sizeof(int) * 3)];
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
  std::size_t argc = r.head.argc, shown = r.head.visible;
  if (argc > kMaxLaunchPayload || shown > kMaxLaunchPayload || parts.size() != 3 + argc + shown)
    return false;
  r.argv.push_back(parts[0]);
  r.cwd = parts[1];
  r.stdin_path = parts[2];
  r.argv.insert(r.argv.end(), parts.begin() + 3, parts.begin() + 3 + static_cast<long>(argc));
  r.argv.push_back(nullptr);
  r.shown.assign(parts.begin() + 3 + static_cast<long>(argc), parts.end());
  return true;
}

// The pids of this launcher's children, from the kernel's list.
std::vector<pid_t> children() {
  std::vector<pid_t> pids;
  char path[64];
  snprintf(path, sizeof path, "/proc/self/task/%d/children", static_cast<int>(getpid()));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return pids;
  char buf[4096];
  long value = -1;
  ssize_t got;
  while ((got = read(fd, buf, sizeof buf)) > 0) {
    for (ssize_t i = 0; i < got; ++i) {
      if (buf[i] >= '0' && buf[i] <= '9') {
        value = (value < 0 ? 0 : value * 10) + (buf[i] - '0');
      } else if (value >= 0) {
        pids.push_back(static_cast<pid_t>(value));
        value = -1;
      }
    }
  }
  if (value >= 0) pids.push_back(static_cast<pid_t>(value));
  close(fd);
  return pids;
}

// Kills and reaps everything the program left behind: its group, and every
// process that came back to this subreaper, until no child is left. An
// orphan made by a kill comes back too and goes in the next round.
void sweep(pid_t group) {
  // Inside its own pid namespace every other process is the run's.
  kill(owns_pid_namespace() ? -1 : -group, SIGKILL);
  for (;;) {
    int status;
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
const char* run_envp[4];

// The run's input is opened again through the walls, where it is read-only
// (and no path of it is in the run's root); its folder and what it is shown
// are put in its root. Where the run may not start, *error says why.
WalledSpawn walled(Request& r, const Cgroups& cgroups, int* error) {
  if (int input = open_input(r.stdin_path); input >= 0) {
    close(r.fds[0]);
    r.fds[0] = input;
  }
  WalledSpawn s;
  s.program = r.argv[0];
  s.argv = r.argv.data();
  s.cwd = r.cwd;
  *error = fill_run_environment(r.cwd, run_home, run_envp) ? 0 : ENAMETOOLONG;
  if (*error == 0)
    *error = enter_root(r.cwd, r.shown.data(), static_cast<int>(r.shown.size()), &s.root_fd, &s.cwd_fd);
  s.envp = const_cast<char* const*>(run_envp);
  s.new_ipc = per_run_ipc();
  for (int i = 0; i < 3; ++i) s.fds[i] = r.fds[i];
  if (r.head.cgroups) {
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

// An interrupt (Ctrl-C reaches this launcher too, as it shares crosscheck's
// process group) ends the program being run, not the launcher: the run is
// then reaped and reported as usual.
void end_current_run(int) {
  if (current_group > 0) kill(-static_cast<pid_t>(current_group), SIGKILL);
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
  WalledSpawn spawn = walled(r, cgroups, &rc);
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
  bool sent = quick ? send_record(report) : send_record(ended);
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
    if (!serve(r, cgroups, pin)) return 0;
  }
}
