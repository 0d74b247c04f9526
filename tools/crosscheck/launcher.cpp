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

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <string.h>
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || fcntl(kLaunchReportFd, F_SETFD, FD_CLOEXEC) != 0) {
    say("usage: crosscheck_launch PROGRAM [ARGS...], with a report pipe on descriptor 3\n");
    return 2;
  }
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
  crosscheck::LaunchEnded ended;
  ended.status = status;
  ended.max_rss_kb = usage.ru_maxrss;
  ended.nanoseconds = now_ns() - start;
  report(ended);
  return 0;
}
