#pragma once

// What crosscheck_launch tells crosscheck about the program it started, over
// descriptor 3 (a pipe; the program itself never sees it). Two fixed-size
// records, each written in one piece: LaunchStarted as soon as the program
// has been started or has failed to start, LaunchEnded once it has been
// reaped. A record that never arrives means the launcher itself was killed.

#include <cstdint>

namespace crosscheck {

constexpr int kLaunchReportFd = 3;
constexpr const char* kLauncherName = "crosscheck_launch";

struct LaunchStarted {
  std::int32_t error = 0;  // errno of a failed start; 0: started
  std::int32_t pid = 0;    // the program, leader of its own process group
};

struct LaunchEnded {
  std::int32_t status = 0;       // wait status, as from wait4
  std::int64_t max_rss_kb = 0;   // the program's peak resident memory
  std::int64_t nanoseconds = 0;  // wall time from start to end
};

}  // namespace crosscheck
