// crosscheck_launch PROGRAM [ARGS...]
//
// Started by crosscheck in place of each program it runs: starts PROGRAM with
// the same standard streams, working directory and environment, in a process
// group of its own, waits for it and reports its wait status, peak memory
// and wall time on descriptor 3 (see launch_report.h).
//
// It exists for the memory figure. A process started with vfork semantics
// (posix_spawn) is charged, up to its exec, the peak resident set of the
// process that started it. Started from crosscheck, every program would show
// at least crosscheck's own megabytes; started from this launcher, only the
// launcher's few hundred kilobytes. Hence no iostream here, static linking
// and no sanitizers.
//
// It is also the run's undertaker: it makes itself a child subreaper, so a
// descendant that leaves the program's process group (setsid, double fork)
// comes back to it as an orphan when its parent dies. Once the program has
// ended (on its own, or killed at a limit by crosscheck), the launcher kills
// the program's group and every process still below it, and reaps them all
// before it reports; so no descendant outlives the run or holds its pipes.

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "launch_report.h"

extern char** environ;

namespace {

using crosscheck::kLaunchReportFd;

void say(const char* text) {
  ssize_t ignored = write(STDERR_FILENO, text, strlen(text));
  (void)ignored;
}

// A record smaller than a pipe's atomic size arrives whole or not at all.
template <class Record>
void report(const Record& record) {
  ssize_t ignored = write(kLaunchReportFd, &record, sizeof record);
  (void)ignored;
}

long long now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// Sends SIGKILL to every child of this process (from /proc: the kernel's
// list of each of our threads' children, i.e. of the single thread here).
// Returns how many were found.
int kill_children() {
  char path[64];
  snprintf(path, sizeof path, "/proc/self/task/%d/children", static_cast<int>(getpid()));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[4096];
  int found = 0;
  long pid = 0;
  bool in_number = false;
  for (;;) {
    ssize_t got = read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      if (buf[i] >= '0' && buf[i] <= '9') {
        pid = pid * 10 + (buf[i] - '0');
        in_number = true;
      } else if (in_number) {
        kill(static_cast<pid_t>(pid), SIGKILL);
        ++found;
        pid = 0;
        in_number = false;
      }
    }
  }
  if (in_number) {
    kill(static_cast<pid_t>(pid), SIGKILL);
    ++found;
  }
  close(fd);
  return found;
}

// Kills and reaps everything the program left: its group, then every orphan
// that came back to this subreaper, until no child is left. Children of a
// killed process become ours in turn and are caught by the next round.
void bury_descendants(pid_t group) {
  kill(-group, SIGKILL);
  for (;;) {
    kill_children();
    pid_t got = waitpid(-1, nullptr, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return;  // ECHILD: nothing left
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || fcntl(kLaunchReportFd, F_SETFD, FD_CLOEXEC) != 0) {
    say("usage: crosscheck_launch PROGRAM [ARGS...], with a report pipe on descriptor 3\n");
    return 2;
  }
  // Orphaned descendants of the program are re-parented to this launcher.
  prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);

  // The program leads its own group, so that crosscheck can stop it and all
  // it started at a limit while this launcher lives on to reap and report.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);

  long long start = now_ns();
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[1], nullptr, &attr, argv + 1, environ);
  crosscheck::LaunchStarted started;
  started.error = rc;
  started.pid = rc == 0 ? pid : 0;
  report(started);
  if (rc != 0) return 127;

  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return 127;
  }
  bury_descendants(pid);
  crosscheck::LaunchEnded ended;
  ended.status = status;
  ended.max_rss_kb = usage.ru_maxrss;
  ended.nanoseconds = now_ns() - start;
  report(ended);
  return 0;
}
