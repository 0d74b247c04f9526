#!/usr/bin/env bash
# Builds what the main job runs: every program, crosscheck and the checker
# (the `kit` build preset, no tests), in build/. Configuring installs missing
# packages. A fresh build folder is generated for Ninja, installed first with
# the other packages where it is missing: Ninja compiles a target's sources
# while the libraries it links are still being built, which shortens a first
# build on few cores. Where Ninja cannot be installed, make builds. A build
# folder that exists keeps the generator it was made with.
set -euo pipefail
cd "$(dirname "$0")/.."
generator=()
if [ ! -e build/CMakeCache.txt ]; then
  command -v ninja >/dev/null || cmake -P cmake/install_ninja.cmake >/dev/null 2>&1 || true
  if command -v ninja >/dev/null; then generator=(-G Ninja); fi
fi
cmake --preset default "${generator[@]}" >/dev/null
cmake --build --preset kit -j "$(nproc)" >/dev/null
