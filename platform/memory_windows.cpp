/*
 * Reads the commit limit from one GlobalMemoryStatusEx call.
 */
#include "platform/memory.h"

#include <windows.h>

namespace platform {

std::uint64_t memory_and_swap_bytes() {
  MEMORYSTATUSEX status{};
  // The call fails unless dwLength is set beforehand.
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return status.ullTotalPageFile;
}

}  // namespace platform
