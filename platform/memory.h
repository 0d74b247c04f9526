#pragma once

#include <cstdint>

namespace platform {

// The memory the system can hand out at most: physical memory plus swap (on
// Windows, the commit limit: memory plus page file). 0 when it cannot be
// told.
std::uint64_t memory_and_swap_bytes();

}  // namespace platform
