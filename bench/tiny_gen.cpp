// A stress generator for the benchmark: called with SEED SIZE, writes a radix
// test on which radix1 and radix2 always agree (t = 0 or 1).
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  unsigned long long seed = std::strtoull(argv[1], nullptr, 10);
  long size = std::atol(argv[2]);
  std::printf("%llu %ld %llu %ld %llu\n", seed % 2, size, seed % 7 + 1, size + 1, seed % 5 + 1);
  return 0;
}
