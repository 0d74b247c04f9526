// seqgen: writes a count n in 1..1000 drawn from the command-line-seeded
// random source, then n values alternating 1000 and 1000 - i. Every line end
// is flushed at once.
#include <iostream>

#include "platform/big_stack.h"
#include "random/random.h"

static int body(int argc, char** argv) {
  registerGen(argc, argv);
  const int n = rnd.next(1, 1000);
  std::cout << n << std::endl;
  for (int i = 0; i < n; ++i) {
    if (i > 0) std::cout << std::endl;
    std::cout << (i % 2 == 1 ? 1000 : 1000 - i);
  }
  std::cout << std::endl;
  return 0;
}

PLATFORM_MAIN(body)
