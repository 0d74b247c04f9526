#pragma once

// How every program is started, by crosscheck directly or by its launcher:
// a clean signal state (the defaults, nothing blocked) and a process group of
// its own, so that a limit kill reaches everything it started.

#include <signal.h>
#include <spawn.h>

namespace crosscheck {

inline void init_program_spawn_attr(posix_spawnattr_t* attr) {
  posix_spawnattr_init(attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(attr, &none);
  posix_spawnattr_setsigdefault(attr, &defaults);
  posix_spawnattr_setpgroup(attr, 0);
  posix_spawnattr_setflags(attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                     POSIX_SPAWN_SETSIGDEF);
}

}  // namespace crosscheck
