/*
 * Steps one process-wide state that srand overwrites.
 */
#include "crt/crt_rand.h"

namespace crt {
namespace {
std::uint32_t state = 1;
}

void srand(std::uint32_t seed) { state = seed; }

int rand() {
  // State 1 becomes 2745024, which draws 41.
  state = state * 214013u + 2531011u;
  return static_cast<int>((state >> 16) & 0x7FFFu);
}

}  // namespace crt
