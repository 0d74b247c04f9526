#pragma once
// Reading a kernel list of pids (a `children` or `cgroup.procs` file): header
// only, for crosscheck and for its launcher alike.

#include <sys/types.h>
#include <unistd.h>

#include <vector>

namespace crosscheck {

// Appends every number that fd holds to `pids` (read to its end, not closed).
inline void append_pids_from(int fd, std::vector<pid_t>& pids) {
  char buf[4096];
  long value = -1;
  ssize_t got;
  while ((got = read(fd, buf, sizeof buf)) > 0) {
    for (ssize_t i = 0; i < got; ++i) {
      if (buf[i] >= '0' && buf[i] <= '9') {
        value = (value < 0 ? 0 : value * 10) + (buf[i] - '0');
        if (value > 0x7fffffff) value = -1;  // no pid: the kernel's lists hold none
      } else if (value >= 0) {
        pids.push_back(static_cast<pid_t>(value));
        value = -1;
      }
    }
  }
  if (value >= 0) pids.push_back(static_cast<pid_t>(value));
}

}  // namespace crosscheck
