// The bare bound for starting runs: posix_spawn + waitpid of each program
// named, ROUNDS times, standard input from a file and standard output to
// /dev/null. Usage: spawn_loop ROUNDS INPUT PROGRAM...
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: spawn_loop ROUNDS INPUT PROGRAM...\n");
    return 2;
  }
  long rounds = std::atol(argv[1]);
  for (long i = 0; i < rounds; ++i) {
    for (int p = 3; p < argc; ++p) {
      posix_spawn_file_actions_t fa;
      posix_spawn_file_actions_init(&fa);
      posix_spawn_file_actions_addopen(&fa, 0, argv[2], O_RDONLY, 0);
      posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
      char* args[] = {argv[p], nullptr};
      pid_t pid;
      if (posix_spawn(&pid, argv[p], &fa, nullptr, args, environ) != 0) return 1;
      posix_spawn_file_actions_destroy(&fa);
      int status;
      waitpid(pid, &status, 0);
    }
  }
  return 0;
}
