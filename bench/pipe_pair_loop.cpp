// The bare bound of an interactive run: RUNS times, start SUBMISSION and
// INTERACTOR (run as INTERACTOR INPUT INPUT FEEDBACK_DIR/) joined by a pipe
// pair, each one's standard output the other's standard input, and wait for
// both. Usage: pipe_pair_loop RUNS INPUT FEEDBACK_DIR SUBMISSION INTERACTOR
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern char** environ;

static pid_t start(const char* program, char* const* argv, int in, int out) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in, 0);
  posix_spawn_file_actions_adddup2(&fa, out, 1);
  pid_t pid = 0;
  if (posix_spawn(&pid, program, &fa, nullptr, argv, environ) != 0) std::exit(2);
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

int main(int argc, char** argv) {
  if (argc != 6) return 2;
  int runs = std::atoi(argv[1]);
  std::string feedback = std::string(argv[3]) + "/";
  char* sub_argv[] = {argv[4], nullptr};
  char* int_argv[] = {argv[5], argv[2], argv[2], feedback.data(), nullptr};
  for (int i = 0; i < runs; ++i) {
    int to_int[2], to_sub[2];
    if (pipe(to_int) != 0 || pipe(to_sub) != 0) return 2;
    pid_t s = start(argv[4], sub_argv, to_sub[0], to_int[1]);
    pid_t j = start(argv[5], int_argv, to_int[0], to_sub[1]);
    for (int fd : {to_int[0], to_int[1], to_sub[0], to_sub[1]}) close(fd);
    int status;
    waitpid(s, &status, 0);
    waitpid(j, &status, 0);
  }
}
