#pragma once

// The environment every run starts with, whoever starts it (the launcher or
// crosscheck directly): nothing of crosscheck's own, only a fixed PATH,
// LANG=C.UTF-8 and HOME set to the run's working folder. Header only and
// without allocation: crosscheck_launch fills it in static storage.

#include <stdio.h>

#include <cstddef>

namespace crosscheck {

constexpr const char* kRunPath = "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
constexpr const char* kRunLang = "LANG=C.UTF-8";
// What the working folder is where a run is given none.
constexpr const char* kRunDefaultHome = "/tmp";

// The most variables a manifest or the command line adds (`env`, `--env`).
constexpr std::size_t kMostAddedVariables = 64;

// The run's environment, in `home` (storage for "HOME=...") and `envp`
// (4 + kMostAddedVariables entries, the last null): the fixed three, then
// the `count` NAME=VALUE strings of `added`, as they are (their names were
// checked where they were read: never PATH, HOME or LANG). False when the
// folder's path does not fit or there are too many.
template <std::size_t N>
inline bool fill_run_environment(const char* cwd, char (&home)[N], const char* envp[4 + kMostAddedVariables],
                                 const char* const* added = nullptr, std::size_t count = 0) {
  int n = snprintf(home, N, "HOME=%s", cwd && cwd[0] ? cwd : kRunDefaultHome);
  envp[0] = kRunPath;
  envp[1] = kRunLang;
  envp[2] = home;
  std::size_t used = count <= kMostAddedVariables ? count : 0;
  for (std::size_t i = 0; i < used; ++i) envp[3 + i] = added[i];
  envp[3 + used] = nullptr;
  return n > 0 && static_cast<std::size_t>(n) < N && used == count;
}

}  // namespace crosscheck
