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

// The run's environment, in `home` (storage for "HOME=...") and `envp`
// (four entries, the last null); false when the folder's path does not fit.
template <std::size_t N>
inline bool fill_run_environment(const char* cwd, char (&home)[N], const char* envp[4]) {
  int n = snprintf(home, N, "HOME=%s", cwd && cwd[0] ? cwd : kRunDefaultHome);
  envp[0] = kRunPath;
  envp[1] = kRunLang;
  envp[2] = home;
  envp[3] = nullptr;
  return n > 0 && static_cast<std::size_t>(n) < N;
}

}  // namespace crosscheck
