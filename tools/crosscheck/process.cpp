#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <thread>

#include "interrupt.h"
#include "launcher_client.h"
#include "spawn_attr.h"

extern char** environ;

namespace crosscheck {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kCpuCheck = std::chrono::milliseconds(10);
// After a kill, how long the end may take before the run is given up.
constexpr auto kKillGrace = std::chrono::seconds(5);
// After the end, how long pipes held by something else are still read.
constexpr auto kPipeGrace = std::chrono::seconds(1);
// No deadline lies further ahead than this, whatever the limit.
constexpr double kLongestWait = 1e7;

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Pipes closed on exec, closed again when the run is over.
struct Pipe {
  int read = -1, write = -1;
  bool open() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
  ~Pipe() {
    close_fd(read);
    close_fd(write);
  }
};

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
  int pidfd = -1;  // direct start: pollable end of the child; -1: poll waitid
  LaunchEnded report;
  bool lost = false;  // the launcher died before it reported
};

// Collects the program's output until it has ended and both pipes are closed,
// and stops it at its limits. `group` is the program's process group.
class Collector {
 public:
  Collector(pid_t group, int out, int err, EndSource& source, const RunRequest& request,
            RunResult& r)
      : group_(group), out_(out), err_(err), source_(source), request_(request), r_(r) {
    start_ = Clock::now();
    wall_deadline_ = start_ + seconds(kWallFactor * request.time_limit);
    next_cpu_check_ = start_ + kCpuCheck;
  }
  ~Collector() {
    close_fd(out_);
    close_fd(err_);
  }

  void run() {
    while (!(ended_ && out_ < 0 && err_ < 0)) {
      auto now = Clock::now();
      if (!killed_) check_limits(now);
      if (killed_ && !ended_ && now - killed_at_ > kKillGrace) return;  // given up
      if (ended_ && now - ended_at_ > kPipeGrace) return;  // a stray holder of the pipes
      if (!step(now)) return;
    }
  }

  bool killed() const { return killed_; }
  End limit_hit() const { return limit_hit_; }
  bool ended() const { return ended_; }

 private:
  void check_limits(Clock::time_point now) {
    if (now >= wall_deadline_) return kill_group(End::WallLimit);
    if (now < next_cpu_check_) return;
    next_cpu_check_ = now + kCpuCheck;
    pid_t parent = source_.launcher ? source_.launcher->pid() : getpid();
    if (cpu_seconds_of(group_, parent) > request_.time_limit) kill_group(End::TimeLimit);
  }

  // One round of waiting; false once there is nothing more worth waiting for.
  bool step(Clock::time_point now) {
    pollfd fds[3];
    int n = 0;
    if (out_ >= 0) fds[n++] = {out_, POLLIN, 0};
    if (err_ >= 0) fds[n++] = {err_, POLLIN, 0};
    int end_fd = source_.launcher ? source_.launcher->socket() : source_.pidfd;
    if (!ended_ && end_fd >= 0) fds[n++] = {end_fd, POLLIN, 0};
    int got = poll(fds, static_cast<nfds_t>(n), wait_ms(now, end_fd < 0));
    if (got < 0 && errno != EINTR) return false;
    for (int i = 0; i < n && got > 0; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == end_fd) on_end();
      else drain(fds[i].fd == out_ ? out_ : err_, fds[i].fd == out_ ? r_.out : r_.err);
    }
    if (!source_.launcher && source_.pidfd < 0 && !ended_ && has_ended(group_)) on_end();
    return true;
  }

  int wait_ms(Clock::time_point now, bool polling_for_end) const {
    auto until = [&](Clock::time_point t) {
      auto ms = std::chrono::duration<double, std::milli>(t - now).count();
      return ms <= 0 ? 0 : static_cast<int>(std::min(std::ceil(ms), 1000.0));
    };
    if (ended_) return until(ended_at_ + kPipeGrace);
    if (killed_) return until(killed_at_ + kKillGrace);
    int ms = std::min(until(wall_deadline_), until(next_cpu_check_));
    return polling_for_end ? std::min(ms, 10) : ms;
  }

  void on_end() {
    ended_ = true;
    ended_at_ = Clock::now();
    if (source_.launcher) {
      // Everything the program started has been reaped with it.
      if (!source_.launcher->read_ended(&source_.report)) source_.lost = true;
    } else {
      kill(-group_, SIGKILL);  // whatever the program left running in its group
    }
  }

  void drain(int& fd, std::string& into) {
    char buf[65536];
    ssize_t got = read(fd, buf, sizeof buf);
    if (got > 0) {
      into.append(buf, static_cast<std::size_t>(got));
      if (!killed_ && r_.out.size() + r_.err.size() > request_.output_limit)
        kill_group(End::OutputLimit);
    } else if (got == 0 || errno != EINTR) {
      close_fd(fd);
    }
  }

  // Stops the program and everything in its group; nothing it writes from
  // now on is read.
  void kill_group(End why) {
    killed_ = true;
    killed_at_ = Clock::now();
    limit_hit_ = why;
    kill(-group_, SIGKILL);
    close_fd(out_);
    close_fd(err_);
  }

  pid_t group_;
  int out_, err_;
  EndSource& source_;
  const RunRequest& request_;
  RunResult& r_;
  Clock::time_point start_, wall_deadline_, next_cpu_check_, killed_at_, ended_at_;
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
  Pipe out, err;
  int in = -1;
  ~Streams() { close_fd(in); }
};

// Starts the program directly (no launcher); its pid, or 0 with r.error set.
pid_t spawn_directly(const RunRequest& request, Streams& s, RunResult& r) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, s.in, 0);
  posix_spawn_file_actions_adddup2(&fa, s.out.write, 1);
  posix_spawn_file_actions_adddup2(&fa, s.err.write, 2);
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

// Starts the program through this thread's launcher; its pid, or 0 with
// r.error set (a launcher that died is replaced on the next run).
pid_t spawn_launched(LauncherClient& launcher, const RunRequest& request, Streams& s, RunResult& r) {
  LaunchStarted started;
  if (!launcher.send(request.program, request.args, request.cwd, s.in, s.out.write, s.err.write) ||
      !launcher.read_started(&started)) {
    r.error = "cannot start " + request.program + ": " + kLauncherName + " is gone";
    LauncherClient::discard();
    return 0;
  }
  if (started.error != 0) {
    r.error = "cannot start " + request.program + ": " + strerror(started.error);
    return 0;
  }
  return started.pid;
}

void finish_launched(const EndSource& source, const Collector& c, pid_t group, RunResult& r) {
  if (!c.ended() || source.lost) {
    // The launcher died or could not end the run: nothing more comes from it.
    kill(-group, SIGKILL);
    LauncherClient::discard();
    r.end = c.killed() ? c.limit_hit() : End::NotStarted;
    if (!c.killed()) r.error = std::string(kLauncherName) + " ended before the run did";
    return;
  }
  set_end(r, source.report.status);
  r.max_rss_kb = static_cast<long>(source.report.max_rss_kb);
  r.seconds = static_cast<double>(source.report.cpu_ns) / 1e9;
  r.wall_seconds = static_cast<double>(source.report.wall_ns) / 1e9;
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
  if (!s.out.open() || !s.err.open()) {
    r.error = std::string("pipe: ") + strerror(errno);
    return r;
  }
  const std::string in_path = request.stdin_path.empty() ? "/dev/null" : request.stdin_path;
  s.in = open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (s.in < 0) {
    r.error = "cannot open " + in_path + ": " + strerror(errno);
    return r;
  }

  EndSource source;
  source.launcher = LauncherClient::for_this_thread();
  auto start = Clock::now();
  pid_t pid = source.launcher ? spawn_launched(*source.launcher, request, s, r)
                              : spawn_directly(request, s, r);
  close_fd(s.in);
  close_fd(s.out.write);
  close_fd(s.err.write);
  if (pid == 0) return r;
  track_child(pid);
  if (!source.launcher) source.pidfd = open_pidfd(pid);

  Collector c(pid, s.out.read, s.err.read, source, request, r);
  s.out.read = s.err.read = -1;  // the collector closes them
  c.run();
  untrack_child(pid);
  close_fd(source.pidfd);
  if (source.launcher) finish_launched(source, c, pid, r);
  else finish_direct(pid, r, start);

  if (c.killed() && r.end == End::Signaled && r.code == SIGKILL) r.end = c.limit_hit();
  // Past the output cap the answer is cut, however the program then ended.
  if (r.out.size() + r.err.size() > request.output_limit && r.end != End::NotStarted)
    r.end = End::OutputLimit;
  if (r.end == End::Signaled && r.code == SIGKILL && interrupted()) r.end = End::Interrupted;
  return r;
}

namespace {

std::string signal_abbrev(int sig) {
  const char* abbrev = sigabbrev_np(sig);
  return abbrev ? abbrev : "SIG" + std::to_string(sig);
}

}  // namespace

std::string describe_end(const RunResult& r) {
  switch (r.end) {
    case End::Exited: return "exit " + std::to_string(r.code);
    case End::Signaled: return "SIG" + signal_abbrev(r.code);
    case End::TimeLimit: return "TL";
    case End::WallLimit: return "WALL";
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
    case End::OutputLimit: return "OL";
    case End::NotStarted: return "ERR";
    case End::Interrupted: return "INT";
  }
  return "?";
}

}  // namespace crosscheck
