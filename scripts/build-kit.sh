#!/usr/bin/env bash
# Builds what the main job runs: every program, crosscheck and the checker
# (the `kit` build preset, no tests), in build/. Configuring installs missing
# packages. A fresh build folder is generated for Ninja, which is installed
# with the other packages where it is missing: Ninja compiles a target's
# sources while the libraries it links are still being built, which shortens
# a first build on few cores. Where Ninja cannot be had, make builds it. A
# build folder that exists keeps the generator it was made with.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -e build/CMakeCache.txt ]; then
  cmake --preset default >/dev/null
elif ! cmake --preset default -G Ninja -DKIT_HOST_PROGRAMS=ninja -DKIT_HOST_PACKAGES=ninja-build \
       >/dev/null 2>&1; then
  # No Ninja to be had (or configuring failed for another reason, which the
  # make configure below then reports): forget the half-made Ninja folder.
  rm -rf build/CMakeCache.txt build/CMakeFiles
  cmake --preset default >/dev/null
fi
cmake --build --preset kit -j "$(nproc)" >/dev/null
