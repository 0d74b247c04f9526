// A small program for the tests of groups of processes: one of a few ways
// to behave, chosen by its first argument.
//   ask N       writes 0..N-1, one a line, reading after each the double of
//               it (exit 3 on a wrong one), then exits 0
//   double      answers every number it reads with its double, to the end
//   burn S      computes for S seconds of CPU time, then exits 0
//   wait        reads its input to the end, then exits 0
//   sleep S     sleeps S seconds, then exits 0
//   crash S     sleeps S seconds, then aborts
//   alloc MB    touches MB mebibytes, then reads its input to the end
//   exit C      exits with status C
//   show PATH   after 0.2 s, writes the file PATH (the others have started)
//   leave MARK  starts a descendant of its own session that sleeps a long
//               time with MARK in its command line, then reads its input to
//               the end
//   linger      (that descendant) sleeps a long time
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

void read_to_end() {
  char buf[4096];
  while (read(0, buf, sizeof buf) > 0) {
  }
}

double cpu_now() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  double arg = argc > 2 ? std::atof(argv[2]) : 0;
  if (mode == "ask") {
    for (long i = 0; i < static_cast<long>(arg); ++i) {
      std::printf("%ld\n", i);
      std::fflush(stdout);
      long answer = -1;
      if (std::scanf("%ld", &answer) != 1 || answer != 2 * i) return 3;
    }
    return 0;
  }
  if (mode == "double") {
    for (long x; std::scanf("%ld", &x) == 1;) {
      std::printf("%ld\n", 2 * x);
      std::fflush(stdout);
    }
    return 0;
  }
  if (mode == "burn") {
    volatile unsigned long spin = 0;
    while (cpu_now() < arg) spin = spin + 1;
    std::puts("burnt");
    return 0;
  }
  if (mode == "wait") {
    read_to_end();
    return 0;
  }
  if (mode == "sleep" || mode == "crash") {
    usleep(static_cast<useconds_t>(arg * 1e6));
    if (mode == "crash") abort();
    return 0;
  }
  if (mode == "alloc") {
    std::size_t bytes = static_cast<std::size_t>(arg) << 20;
    std::vector<char> block(bytes);
    for (std::size_t i = 0; i < bytes; i += 4096) block[i] = 1;
    read_to_end();
    return block[bytes / 2] == 1 ? 0 : 1;
  }
  if (mode == "exit") return static_cast<int>(arg);
  if (mode == "show" && argc > 2) {
    usleep(200000);
    FILE* f = std::fopen(argv[2], "rb");
    if (!f) return 4;
    for (int c; (c = std::fgetc(f)) != EOF;) std::putchar(c);
    std::fclose(f);
    return 0;
  }
  if (mode == "leave" && argc > 2) {
    if (fork() == 0) {
      setsid();
      execl("/proc/self/exe", argv[0], "linger", argv[2], static_cast<char*>(nullptr));
      _exit(127);
    }
    read_to_end();
    return 0;
  }
  if (mode == "linger") {
    sleep(1000);
    return 0;
  }
  std::fprintf(stderr, "group_helper: unknown mode '%s'\n", mode.c_str());
  return 2;
}
