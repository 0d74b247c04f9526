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

#include <cerrno>
#include <chrono>
#include <cmath>
#include <thread>

#include "interrupt.h"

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
class Collector {
 public:
  Collector(pid_t pid, int out, int err, const RunRequest& request, RunResult& r)
      : pid_(pid), out_(out), err_(err), request_(request), r_(r) {
    pidfd_ = open_pidfd(pid);
    deadline_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(request.time_limit));
  }
  ~Collector() {
    close_fd(out_);
    close_fd(err_);
    close_fd(pidfd_);
  }

  void run() {
    while (!(ended_ && out_ < 0 && err_ < 0)) {
      if (!killed_ && Clock::now() >= deadline_) kill_group(End::TimeLimit);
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
    if (got == 0 && ended_) return false;  // something outside the group holds the pipes
    for (int i = 0; i < n && got > 0; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == pidfd_) on_end();
      else drain(fds[i].fd == out_ ? out_ : err_, fds[i].fd == out_ ? r_.out : r_.err);
    }
    if (pidfd_ < 0 && !ended_ && has_ended(pid_)) on_end();
    return true;
  }

  int wait_ms() const {
    if (ended_) return 1000;  // grace for pipes held by a stray descendant
    if (killed_) return 100;
    if (pidfd_ < 0) return 10;
    auto left = std::chrono::duration<double, std::milli>(deadline_ - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::ceil(left));
  }

  void on_end() {
    ended_ = true;
    // Whatever the program left running in its group goes with it.
    kill(-pid_, SIGKILL);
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
    kill(-pid_, SIGKILL);
  }

 public:
  // Set when the run was stopped at a limit; which one.
  bool killed() const { return killed_; }
  End limit_hit() const { return limit_hit_; }

 private:
  bool killed_ = false;
  End limit_hit_ = End::TimeLimit;
  pid_t pid_;
  int out_, err_, pidfd_ = -1;
  const RunRequest& request_;
  RunResult& r_;
  Clock::time_point deadline_;
  bool ended_ = false;
};

}  // namespace

RunResult run_process(const RunRequest& request) {
  RunResult r;
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    r.error = std::string("pipe: ") + strerror(errno);
    return r;
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    r.error = std::string("pipe: ") + strerror(errno);
    close(out[0]);
    close(out[1]);
    return r;
  }
  const std::string in_path = request.stdin_path.empty() ? "/dev/null" : request.stdin_path;
  int in = open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    r.error = "cannot open " + in_path + ": " + strerror(errno);
    for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
    return r;
  }

  FileActions fa;
  posix_spawn_file_actions_adddup2(&fa.actions, in, 0);
  posix_spawn_file_actions_adddup2(&fa.actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa.actions, err[1], 2);
  if (!request.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa.actions, request.cwd.c_str());
  SpawnAttr attr;

  std::vector<std::string> strings;
  strings.push_back(request.program);
  strings.insert(strings.end(), request.args.begin(), request.args.end());
  std::vector<char*> argv;
  for (auto& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  auto start = Clock::now();
  pid_t pid = 0;
  int rc = posix_spawn(&pid, request.program.c_str(), &fa.actions, &attr.attr, argv.data(), environ);
  close(in);
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    r.error = "cannot start " + request.program + ": " + strerror(rc);
    close(out[0]);
    close(err[0]);
    return r;
  }
  track_child(pid);

  bool killed = false;
  End limit = End::TimeLimit;
  {
    Collector c(pid, out[0], err[0], request, r);
    c.run();
    killed = c.killed();
    limit = c.limit_hit();
  }
  untrack_child(pid);
  kill(-pid, SIGKILL);  // nothing of the group outlives the run

  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.max_rss_kb = usage.ru_maxrss;
  if (WIFEXITED(status)) {
    r.end = End::Exited;
    r.code = WEXITSTATUS(status);
  } else {
    r.end = End::Signaled;
    r.code = WTERMSIG(status);
  }
  if (killed && r.end == End::Signaled && r.code == SIGKILL) r.end = limit;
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
