// Recurses to the depth given as its argument with a frame of about 128
// bytes, then writes the depth reached: far more than the 8 MB of a default
// `ulimit -s` allows without the program's large stack.
#include <cstdio>
#include <cstdlib>

#include "platform/big_stack.h"

static long descend(long depth, volatile char* prev) {
  volatile char frame[96];
  frame[0] = prev ? prev[0] : 1;
  if (depth == 0) return frame[0];
  return descend(depth - 1, frame) + frame[0] - 1 + 1;
}

static int body(int argc, char** argv) {
  long depth = argc > 1 ? std::atol(argv[1]) : 0;
  std::printf("%ld\n", descend(depth, nullptr) ? depth : -1);
  return 3;
}

PLATFORM_MAIN(body)
