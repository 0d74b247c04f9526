/*
 * Computes the total from one sysinfo call.
 */
#include "platform/memory.h"

#include <sys/sysinfo.h>

namespace platform {

std::uint64_t memory_and_swap_bytes() {
  struct sysinfo info{};
  if (sysinfo(&info) != 0) return 0;
  // Both totals count units of mem_unit bytes, hence the multiplication.
  return (static_cast<std::uint64_t>(info.totalram) + info.totalswap) * info.mem_unit;
}

}  // namespace platform
