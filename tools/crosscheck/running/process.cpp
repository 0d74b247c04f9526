#include "running/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <thread>

#include "running/cpu_wait.h"
#include "running/interrupt.h"
#include "running/launcher_client.h"
#include "running/spawn_attr.h"
#include "running/walls.h"

extern char** environ;

namespace crosscheck {
namespace {

using Clock = std::chrono::steady_clock;

// How often a running program's CPU time and output size are looked at.
constexpr auto kCheckEvery = std::chrono::milliseconds(10);
// After a kill, how long the end may take before the run is given up.
constexpr auto kKillGrace = std::chrono::seconds(5);
// No deadline lies further ahead than this, whatever the limit.
constexpr double kLongestWait = 1e7;

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// An anonymous file in memory, closed on exec, that takes one of the
// program's output streams. Unlike a pipe it needs no reader while the
// program runs: it is read once, after the end.
struct MemoryFile {
  int fd = -1;
  MemoryFile() = default;
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  bool open(const char* name) {
    fd = memfd_create(name, MFD_CLOEXEC);
    return fd >= 0;
  }
  std::size_t size() const {
    struct stat st{};
    return fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  }
  // The first `limit` bytes at most.
  std::string read_up_to(std::size_t limit) const {
    std::string bytes(std::min(size(), limit), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t got = pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return bytes;
  }
  ~MemoryFile() { close_fd(fd); }
};

double wall_limit(const RunRequest& request) {
  return request.wall_limit > 0 ? request.wall_limit : kWallFactor * request.time_limit;
}

Clock::duration seconds(double s) {
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(std::clamp(s, 0.0, kLongestWait)));
}

// User + system time of a live program and of the children it has reaped,
// from /proc/PID/stat; -1 when it cannot be read. Process ids are reused
// quickly (a few tens of thousands of them here), so the entry counts only
// while it is still the program: the leader of its own group, a child of
// `parent`.
double cpu_seconds_of(pid_t pid, pid_t parent) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buf[1024];
  ssize_t got = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (got <= 0) return -1;
  buf[got] = '\0';
  // The command name may hold anything: the fields start after its last ')'.
  char* p = strrchr(buf, ')');
  if (!p) return -1;
  unsigned long long ticks = 0;
  int field = 2;  // the name was field 2
  char* rest = nullptr;
  for (char* token = strtok_r(p + 1, " ", &rest); token; token = strtok_r(nullptr, " ", &rest)) {
    ++field;
    long long value = strtoll(token, nullptr, 10);
    if ((field == 4 && value != parent) || (field == 5 && value != pid)) return -1;
    if (field >= 14 && field <= 17) ticks += static_cast<unsigned long long>(value);
    if (field == 17) break;
  }
  if (field < 17) return -1;
  static const double per_second = static_cast<double>(sysconf(_SC_CLK_TCK));
  return static_cast<double>(ticks) / per_second;
}

// pidfd_open turns a child's end into a pollable event; -1 where the kernel
// lacks it (then the end is polled with waitid).
int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

bool has_ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Where the end of a run comes from: the resident launcher's report on its
// socket, or (started directly) the child's own end.
struct EndSource {
  LauncherClient* launcher = nullptr;
  WorkerCgroup* cgroup = nullptr;  // the launcher's cgroups, if any
  long long cpu_before = -1;       // their CPU time before the run
  long long oom_before = -1;       // their memory-limit kills before the run
  int pidfd = -1;  // direct start: pollable end of the child; -1: poll waitid
  LaunchEnded report;
  bool lost = false;  // the launcher died before it reported
};

// Waits for the program's end and stops it at its limits: CPU time, the
// wall-clock stop and the size of its output, looked at every few
// milliseconds, and an interrupt of crosscheck. `group` is the program's
// process group; for a program sent to the launcher it is known once the
// launcher reports the start (0 until then: a kill waits for it).
class Watch {
 public:
  Watch(pid_t group, const MemoryFile& out, const MemoryFile& err, EndSource& source,
        const RunRequest& request)
      : group_(group), out_(out), err_(err), source_(source), request_(request) {
    began_ = Clock::now();
    wall_deadline_ = own_time_deadline();
    next_check_ = began_ + kCheckEvery;
  }

  void run() {
    while (!ended_) {
      auto now = Clock::now();
      if (!killed_) check_limits(now);
      if (killed_ && now - killed_at_ > kKillGrace) return;  // given up
      if (!step(now)) return;
    }
  }

  pid_t group() const { return group_; }
  int start_error() const { return start_error_; }
  bool killed() const { return killed_; }
  End limit_hit() const { return limit_hit_; }
  bool ended() const { return ended_; }
  double computing() const { return computing_; }
  bool machine_busy() const { return machine_busy_; }

 private:
  // The wall-clock stop: kWallFactor times the limit of time the run spent
  // neither on a CPU nor waiting for one (sleeping, blocked), up to
  // kBusyWallFactor times the limit in all.
  Clock::time_point own_time_deadline() const {
    double limit = request_.time_limit;
    return began_ + seconds(std::min(wall_limit(request_) + computing_, kBusyWallFactor * limit));
  }
  bool at_busy_stop() const {
    return wall_limit(request_) + computing_ >= kBusyWallFactor * request_.time_limit;
  }

  // The time since the last look counts as computing when the run is
  // computing now (sampled every kCheckEvery).
  void look_at_computing(Clock::time_point now) {
    auto since = std::max(last_look_, began_);
    last_look_ = now;
    if (group_ <= 0 || now <= since || !is_computing(group_)) return;
    computing_ += std::chrono::duration<double>(now - since).count();
    wall_deadline_ = own_time_deadline();
  }

  void check_limits(Clock::time_point now) {
    if (interrupted()) return kill_group(End::Interrupted);
    if (now >= wall_deadline_) {
      look_at_computing(now);  // computing till now moves the stop
      if (now >= wall_deadline_) {
        machine_busy_ = at_busy_stop();
        return kill_group(End::WallLimit);
      }
    }
    if (now < next_check_) return;
    next_check_ = now + kCheckEvery;
    look_at_computing(now);
    if (cpu_seconds() > request_.time_limit) return kill_group(End::TimeLimit);
    // Each size is at most the file system's limit, so the sum does not wrap.
    if (out_.size() + err_.size() > request_.output_limit) kill_group(End::OutputLimit);
  }

  // CPU time so far: the cgroup's, which counts children nobody waits for,
  // else the program's own and that of the children it reaped.
  double cpu_seconds() const {
    if (source_.cgroup && source_.cpu_before >= 0) {
      long long now = source_.cgroup->cpu_ns();
      if (now >= 0) return static_cast<double>(now - source_.cpu_before) / 1e9;
    }
    pid_t parent = source_.launcher ? source_.launcher->pid() : getpid();
    return group_ > 0 ? cpu_seconds_of(group_, parent) : -1;
  }

  // One round of waiting; false once there is nothing more worth waiting for.
  bool step(Clock::time_point now) {
    int end_fd = source_.launcher ? source_.launcher->socket() : source_.pidfd;
    pollfd fd{end_fd, POLLIN, 0};
    int got = poll(&fd, end_fd >= 0 ? 1 : 0, wait_ms(now, end_fd < 0));
    if (got < 0 && errno != EINTR) return false;
    if (got > 0 || (end_fd < 0 && has_ended(group_))) on_report();
    return true;
  }

  int wait_ms(Clock::time_point now, bool polling_for_end) const {
    auto until = [&](Clock::time_point t) {
      auto ms = std::chrono::duration<double, std::milli>(t - now).count();
      return ms <= 0 ? 0 : static_cast<int>(std::min(std::ceil(ms), 1000.0));
    };
    if (killed_) return until(killed_at_ + kKillGrace);
    int ms = std::min(until(wall_deadline_), until(next_check_));
    return polling_for_end ? std::min(ms, 10) : ms;
  }

  void on_report() {
    if (!source_.launcher) {
      ended_ = true;
      kill(-group_, SIGKILL);  // whatever the program left running in its group
      return;
    }
    if (group_ == 0) return on_start();
    // Everything the program started has been reaped with it.
    ended_ = true;
    if (!source_.launcher->read_ended(&source_.report)) source_.lost = true;
  }

  // The launcher's report of the start: the program's group, or why it
  // could not start.
  void on_start() {
    LaunchStarted started;
    if (!source_.launcher->read_started(&started)) {
      ended_ = source_.lost = true;
    } else if (started.error != 0) {
      ended_ = true;
      start_error_ = started.error;
    } else {
      group_ = started.pid;
      track_child(group_);
      // The wall clock runs from the program's own start.
      auto began = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
          std::chrono::nanoseconds(started.start_ns)));
      began_ = std::max(began_, began);
      wall_deadline_ = own_time_deadline();
      if (killed_) kill_all();  // a limit or an interrupt came first
    }
  }

  // Stops the program and everything in its group and its cgroup.
  void kill_group(End why) {
    killed_ = true;
    killed_at_ = Clock::now();
    limit_hit_ = why;
    kill_all();
  }

  void kill_all() {
    if (group_ > 0) kill(-group_, SIGKILL);
    if (source_.cgroup && group_ > 0) source_.cgroup->kill_all(false);
  }

  pid_t group_;
  const MemoryFile& out_;
  const MemoryFile& err_;
  EndSource& source_;
  const RunRequest& request_;
  Clock::time_point began_, wall_deadline_, next_check_, killed_at_, last_look_;
  double computing_ = 0;  // seconds the run was seen computing (on or waiting for a CPU)
  bool machine_busy_ = false;
  int start_error_ = 0;
  bool killed_ = false;
  bool ended_ = false;
  End limit_hit_ = End::TimeLimit;
};

void set_end(RunResult& r, int status) {
  if (WIFEXITED(status)) {
    r.end = End::Exited;
    r.code = WEXITSTATUS(status);
  } else {
    r.end = End::Signaled;
    r.code = WTERMSIG(status);
  }
}

int reap(pid_t pid, rusage* usage) {
  int status = 0;
  while (wait4(pid, &status, 0, usage) < 0 && errno == EINTR) {
  }
  return status;
}

struct SpawnAttr {
  posix_spawnattr_t attr;
  SpawnAttr() { init_program_spawn_attr(&attr); }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
};

// The streams of one run, opened before it starts.
struct Streams {
  MemoryFile out, err;
  int in = -1;
  ~Streams() { close_fd(in); }
};

// Starts the program directly (no launcher); its pid, or 0 with r.error set.
pid_t spawn_directly(const RunRequest& request, Streams& s, RunResult& r) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, s.in, 0);
  posix_spawn_file_actions_adddup2(&fa, s.out.fd, 1);
  posix_spawn_file_actions_adddup2(&fa, s.err.fd, 2);
  if (!request.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, request.cwd.c_str());
  SpawnAttr attr;
  std::vector<std::string> strings = {request.program};
  strings.insert(strings.end(), request.args.begin(), request.args.end());
  std::vector<char*> argv;
  for (auto& a : strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, request.program.c_str(), &fa, &attr.attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    r.error = "cannot start " + request.program + ": " + strerror(rc);
    return 0;
  }
  return pid;
}

// Sets up the walls of a run sent to the launcher: its cgroup's limits and
// the figures before it, and the resource limits that travel with it. False
// with r.error set when a limit cannot be set.
bool behind_walls(const RunRequest& request, EndSource& source, LaunchRequest* head, RunResult* r) {
  WorkerCgroup* cgroup = source.launcher->cgroup();
  RunRlimits limits = rlimits_for(request.memory_limit, request.process_limit,
                                  std::max(request.output_limit + 1, request.file_limit), cgroup);
  head->address_space = limits.address_space;
  head->file_size = limits.file_size;
  head->processes = limits.processes;
  head->cgroups = cgroup ? 1 : 0;
  if (!cgroup) return true;
  if (!cgroup->set_limits(mib_to_bytes(request.memory_limit), request.process_limit)) {
    r->error = "cannot set the limits of " + request.program + "'s cgroup: " + strerror(errno);
    return false;
  }
  source.cgroup = cgroup;
  source.cpu_before = cgroup->cpu_ns();
  source.oom_before = cgroup->oom_kills();
  return true;
}

// The cgroup's figures of an ended run: its CPU time (with the children
// nobody waited for), and a kill by its memory limit, which makes the run
// ML unless it ended well or at another limit first.
void account_in_cgroup(const EndSource& source, RunResult& r) {
  long long cpu = source.cgroup->cpu_ns();
  if (source.cpu_before >= 0 && cpu >= source.cpu_before)
    r.seconds = static_cast<double>(cpu - source.cpu_before) / 1e9;
  long long ooms = source.cgroup->oom_kills();
  bool ended_itself = r.end == End::Exited || r.end == End::Signaled;
  if (source.oom_before >= 0 && ooms > source.oom_before && ended_itself && !r.ok())
    r.end = End::MemoryLimit;
}

void finish_launched(const EndSource& source, const Watch& watch, const RunRequest& request,
                     RunResult& r) {
  if (watch.start_error() != 0) {
    r.error = "cannot start " + request.program + ": " + strerror(watch.start_error());
    return;
  }
  if (!watch.ended() || source.lost) {
    // The launcher died or could not end the run: nothing more comes from it.
    if (watch.group() > 0) kill(-watch.group(), SIGKILL);
    LauncherClient::discard();
    r.end = watch.killed() ? watch.limit_hit() : End::NotStarted;
    if (!watch.killed()) r.error = std::string(kLauncherName) + " ended before the run did";
    return;
  }
  set_end(r, source.report.status);
  r.max_rss_kb = static_cast<long>(source.report.max_rss_kb);
  r.seconds = static_cast<double>(source.report.cpu_ns) / 1e9;
  r.wall_seconds = static_cast<double>(source.report.wall_ns) / 1e9;
  if (source.cgroup) account_in_cgroup(source, r);
}

void finish_direct(pid_t pid, RunResult& r, Clock::time_point start) {
  kill(-pid, SIGKILL);  // nothing of the group outlives the run
  rusage usage{};
  set_end(r, reap(pid, &usage));
  r.wall_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  r.max_rss_kb = usage.ru_maxrss;
}

}  // namespace

RunResult run_process(const RunRequest& request) {
  RunResult r;
  Streams s;
  if (!s.out.open("stdout") || !s.err.open("stderr")) {
    r.error = std::string("memfd_create: ") + strerror(errno);
    return r;
  }
  const std::string in_path = request.stdin_path.empty() ? "/dev/null" : request.stdin_path;
  s.in = open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (s.in < 0) {
    r.error = "cannot open " + in_path + ": " + strerror(errno);
    return r;
  }

  EndSource source;
  source.launcher = request.walled ? LauncherClient::for_this_thread() : nullptr;
  auto start = Clock::now();
  pid_t pid = 0;  // through the launcher: known once it reports the start
  if (source.launcher) {
    LaunchRequest head;
    if (!behind_walls(request, source, &head, &r)) return r;
    if (!source.launcher->send(request.program, request.args, request.cwd, request.stdin_path, s.in,
                               s.out.fd, s.err.fd, head)) {
      r.error = "cannot start " + request.program + ": " + kLauncherName + " is gone";
      LauncherClient::discard();
      return r;
    }
  } else if ((pid = spawn_directly(request, s, r)) == 0) {
    return r;
  } else {
    track_child(pid);
    source.pidfd = open_pidfd(pid);
  }
  close_fd(s.in);

  Watch watch(pid, s.out, s.err, source, request);
  watch.run();
  pid = watch.group();
  if (pid > 0) untrack_child(pid);
  close_fd(source.pidfd);
  if (source.launcher) finish_launched(source, watch, request, r);
  else finish_direct(pid, r, start);
  // One byte past the cap is enough to tell that the cap was passed.
  r.out = s.out.read_up_to(request.output_limit + 1);
  r.err = s.err.read_up_to(request.output_limit + 1);

  r.computing_seconds = watch.computing();
  if (watch.killed() && r.end == End::Signaled && r.code == SIGKILL) r.end = watch.limit_hit();
  // A file grown to its size limit stops the program with SIGXFSZ.
  if (r.end == End::Signaled && r.code == SIGXFSZ) r.end = End::OutputLimit;
  r.machine_busy = r.end == End::WallLimit && watch.machine_busy();
  // Past the output cap the answer is cut, however the program then ended.
  if (r.out.size() + r.err.size() > request.output_limit && r.end != End::NotStarted)
    r.end = End::OutputLimit;
  if (r.end == End::Signaled && r.code == SIGKILL && interrupted()) r.end = End::Interrupted;
  // Over the CPU limit is TL however the run ended: also when it ended between
  // two looks at its CPU time, or the wall clock stopped it first.
  bool ended_itself = r.end == End::Exited || r.end == End::Signaled;
  if ((ended_itself || r.end == End::WallLimit) && r.seconds > request.time_limit)
    r.end = End::TimeLimit;
  return r;
}

namespace {

// "SEGV"; an unnamed signal (a real-time one) as "SIG34", so that a name
// never gets the prefix twice.
std::string signal_abbrev(int sig) {
  const char* abbrev = sigabbrev_np(sig);
  return abbrev ? abbrev : "SIG" + std::to_string(sig);
}

std::string signal_name(int sig) {
  const char* abbrev = sigabbrev_np(sig);
  return abbrev ? std::string("SIG") + abbrev : "SIG" + std::to_string(sig);
}

}  // namespace

std::string describe_end(const RunResult& r) {
  switch (r.end) {
    case End::Exited: return "exit " + std::to_string(r.code);
    case End::Signaled: return signal_name(r.code);
    case End::TimeLimit: return "TL";
    case End::WallLimit: return "WALL";
    case End::MemoryLimit: return "ML";
    case End::OutputLimit: return "OL";
    case End::NotStarted: return "not started";
    case End::Interrupted: return "interrupted";
  }
  return "?";
}

std::string short_end(const RunResult& r) {
  switch (r.end) {
    case End::Exited: return r.code == 0 ? "ok" : "exit" + std::to_string(r.code);
    case End::Signaled: return signal_abbrev(r.code);
    case End::TimeLimit: return "TL";
    case End::WallLimit: return "WALL";
    case End::MemoryLimit: return "ML";
    case End::OutputLimit: return "OL";
    case End::NotStarted: return "ERR";
    case End::Interrupted: return "INT";
  }
  return "?";
}

}  // namespace crosscheck
