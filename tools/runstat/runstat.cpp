// runstat [-i INPUT] [-o OUTPUT] [-C DIR] COMMAND [ARGS...]
// Runs COMMAND with standard input from INPUT (default: /dev/null) and
// standard output to OUTPUT (default: /dev/null), then prints one line to
// standard error: "<wall seconds> s <peak resident KB> KB <end>", where <end>
// is "exit N" or "signal N". Exits with the command's status.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

static int open_or_die(const char* path, int flags) {
  int fd = open(path, flags, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "runstat: cannot open %s: %s\n", path, std::strerror(errno));
    _exit(2);
  }
  return fd;
}

int main(int argc, char** argv) {
  const char* in = "/dev/null";
  const char* out = "/dev/null";
  const char* dir = nullptr;
  int i = 1;
  for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
    if (!std::strcmp(argv[i], "-i")) in = argv[i + 1];
    else if (!std::strcmp(argv[i], "-o")) out = argv[i + 1];
    else if (!std::strcmp(argv[i], "-C")) dir = argv[i + 1];
    else break;
  }
  if (i >= argc) {
    std::fprintf(stderr, "usage: runstat [-i INPUT] [-o OUTPUT] [-C DIR] COMMAND [ARGS...]\n");
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (dir && chdir(dir) != 0) _exit(126);
    dup2(open_or_die(in, O_RDONLY), 0);
    dup2(open_or_die(out, O_WRONLY | O_CREAT | O_TRUNC), 1);
    execvp(argv[i], argv + i);
    std::fprintf(stderr, "runstat: cannot run %s: %s\n", argv[i], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  bool exited = WIFEXITED(status);
  std::fprintf(stderr, "%.3f s %ld KB %s %d\n", secs, usage.ru_maxrss, exited ? "exit" : "signal",
               exited ? WEXITSTATUS(status) : WTERMSIG(status));
  return exited ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
