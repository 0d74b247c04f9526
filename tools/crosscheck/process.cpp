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
#include <filesystem>
#include <thread>

#include "interrupt.h"
#include "launch_report.h"
#include "time_limit.h"

extern char** environ;

namespace crosscheck {
namespace {

using Clock = std::chrono::steady_clock;

// Gives the child a clean signal state and its own process group, so that a
// time-limit kill reaches everything it started.
struct SpawnAttr {
  posix_spawnattr_t attr;
  SpawnAttr() {
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                        POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
};

struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// pidfd_open turns the child's end into a pollable event; -1 where the kernel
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

// Collects the child's output until it has ended and both pipes are closed.
// `pid` is the child watched for its end, `group` the process group stopped
// at a limit and swept at the end (the program's).
class Collector {
 public:
  Collector(pid_t pid, pid_t group, int out, int err, const RunRequest& request, RunResult& r)
      : pid_(pid), group_(group), out_(out), err_(err), request_(request), r_(r) {
    pidfd_ = open_pidfd(pid);
    // The limit is bounded (time_limit.h), so the conversion cannot overflow.
    double seconds = std::clamp(request.time_limit, 0.0, kMaxTimeLimit);
    deadline_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(seconds));
  }
  ~Collector() {
    close_fd(out_);
    close_fd(err_);
    close_fd(pidfd_);
  }

  void run() {
    while (!(ended_ && out_ < 0 && err_ < 0)) {
      if (!killed_ && Clock::now() >= deadline_) kill_group(End::TimeLimit);
      // Once the child has ended, the pipes may still be held by a descendant
      // that left the group (setsid). The launcher kills those; started
      // directly, they are simply no longer read after the limit, the output
      // cap or an interrupt.
      if (ended_ && (killed_ || interrupted() || Clock::now() >= deadline_)) {
        drain_ready();
        break;
      }
      if (!step()) break;
    }
  }

 private:
  // One round of waiting; false once there is nothing more worth waiting for.
  bool step() {
    pollfd fds[3];
    int n = 0;
    if (out_ >= 0) fds[n++] = {out_, POLLIN, 0};
    if (err_ >= 0) fds[n++] = {err_, POLLIN, 0};
    if (!ended_ && pidfd_ >= 0) fds[n++] = {pidfd_, POLLIN, 0};
    int timeout = wait_ms();
    if (n == 0) {  // no pidfd and both pipes closed: look for the end now and then
      if (has_ended(pid_)) ended_ = true;
      else std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return true;
    }
    int got = poll(fds, static_cast<nfds_t>(n), timeout);
    if (got < 0 && errno != EINTR) return false;
    for (int i = 0; i < n && got > 0; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == pidfd_) on_end();
      else drain(fds[i].fd == out_ ? out_ : err_, fds[i].fd == out_ ? r_.out : r_.err);
    }
    if (pidfd_ < 0 && !ended_ && has_ended(pid_)) on_end();
    return true;
  }

  // Reads what is already in the pipes, without waiting for more; stops at
  // the output cap.
  void drain_ready() {
    while (!killed_ && (out_ >= 0 || err_ >= 0)) {
      pollfd fds[2];
      int n = 0;
      if (out_ >= 0) fds[n++] = {out_, POLLIN, 0};
      if (err_ >= 0) fds[n++] = {err_, POLLIN, 0};
      if (poll(fds, static_cast<nfds_t>(n), 0) <= 0) return;
      for (int i = 0; i < n; ++i)
        if (fds[i].revents) drain(fds[i].fd == out_ ? out_ : err_, fds[i].fd == out_ ? r_.out : r_.err);
    }
  }

  int wait_ms() const {
    if (killed_) return 100;
    if (pidfd_ < 0) return 10;
    auto left = std::chrono::duration<double, std::milli>(deadline_ - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::ceil(left));
  }

  void on_end() {
    ended_ = true;
    // Whatever the program left running in its group goes with it.
    kill(-group_, SIGKILL);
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

  void kill_group(End why) {
    killed_ = true;
    limit_hit_ = why;
    kill(-group_, SIGKILL);
  }

 public:
  // Set when the run was stopped at a limit; which one.
  bool killed() const { return killed_; }
  End limit_hit() const { return limit_hit_; }

 private:
  bool killed_ = false;
  End limit_hit_ = End::TimeLimit;
  pid_t pid_, group_;
  int out_, err_, pidfd_ = -1;
  const RunRequest& request_;
  RunResult& r_;
  Clock::time_point deadline_;
  bool ended_ = false;
};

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

// crosscheck_launch beside the running crosscheck; "" when it is not there
// (then programs are started directly, and their memory figures include
// crosscheck's own resident set).
const std::string& launcher_path() {
  static const std::string path = [] {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::string();
    std::string launcher = (exe.parent_path() / kLauncherName).string();
    return access(launcher.c_str(), X_OK) == 0 ? launcher : std::string();
  }();
  return path;
}

// Reads one whole record; false at the end of the pipe (the launcher died).
template <class Record>
bool read_record(int fd, Record* record) {
  ssize_t got;
  while ((got = read(fd, record, sizeof *record)) < 0 && errno == EINTR) {
  }
  return got == static_cast<ssize_t>(sizeof *record);
}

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

}  // namespace

RunResult run_process(const RunRequest& request) {
  RunResult r;
  Pipe out, err, report;
  const std::string& launcher = launcher_path();
  bool launched = !launcher.empty();
  if (!out.open() || !err.open() || (launched && !report.open())) {
    r.error = std::string("pipe: ") + strerror(errno);
    return r;
  }
  const std::string in_path = request.stdin_path.empty() ? "/dev/null" : request.stdin_path;
  int in = open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    r.error = "cannot open " + in_path + ": " + strerror(errno);
    return r;
  }

  FileActions fa;
  posix_spawn_file_actions_adddup2(&fa.actions, in, 0);
  posix_spawn_file_actions_adddup2(&fa.actions, out.write, 1);
  posix_spawn_file_actions_adddup2(&fa.actions, err.write, 2);
  if (launched) posix_spawn_file_actions_adddup2(&fa.actions, report.write, kLaunchReportFd);
  if (!request.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa.actions, request.cwd.c_str());
  SpawnAttr attr;

  std::vector<std::string> strings;
  if (launched) strings.push_back(launcher);
  strings.push_back(request.program);
  strings.insert(strings.end(), request.args.begin(), request.args.end());
  std::vector<char*> argv;
  for (auto& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  auto start = Clock::now();
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &fa.actions, &attr.attr, argv.data(), environ);
  close(in);
  close_fd(out.write);
  close_fd(err.write);
  close_fd(report.write);
  if (rc != 0) {
    r.error = "cannot start " + std::string(argv[0]) + ": " + strerror(rc);
    return r;
  }
  track_child(pid);

  // The launcher says at once whether the program started, and its group.
  pid_t group = pid;
  LaunchStarted started;
  if (launched && read_record(report.read, &started)) {
    if (started.error != 0) {
      untrack_child(pid);
      rusage ignored{};
      reap(pid, &ignored);
      r.error = "cannot start " + request.program + ": " + strerror(started.error);
      return r;
    }
    group = started.pid;
    track_child(group);
  }

  bool killed = false;
  End limit = End::TimeLimit;
  {
    Collector c(pid, group, out.read, err.read, request, r);
    out.read = err.read = -1;  // the collector closes them
    c.run();
    killed = c.killed();
    limit = c.limit_hit();
  }
  untrack_child(pid);
  untrack_child(group);
  kill(-group, SIGKILL);  // nothing of the group outlives the run
  kill(-pid, SIGKILL);

  rusage usage{};
  int status = reap(pid, &usage);
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  LaunchEnded ended;
  if (launched && group != pid && read_record(report.read, &ended)) {
    set_end(r, ended.status);
    r.max_rss_kb = static_cast<long>(ended.max_rss_kb);
    r.seconds = static_cast<double>(ended.nanoseconds) / 1e9;
  } else {
    // Started directly, or the launcher itself was killed (an interrupt).
    set_end(r, status);
    r.max_rss_kb = usage.ru_maxrss;
  }
  if (killed && r.end == End::Signaled && r.code == SIGKILL) r.end = limit;
  // Over the cap is OL however the program ended (a descendant may have written it).
  if (killed && limit == End::OutputLimit) r.end = End::OutputLimit;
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
    case End::OutputLimit: return "OL";
    case End::NotStarted: return "ERR";
    case End::Interrupted: return "INT";
  }
  return "?";
}

}  // namespace crosscheck
