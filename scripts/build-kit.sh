#!/usr/bin/env bash
# Builds what the main job runs: every program, crosscheck and the checker
# (the `kit` build preset, no tests), in build/. Configuring installs missing
# packages. A fresh build folder is generated for Ninja when it is installed:
# Ninja compiles a target's sources while the libraries it links are still
# being built, which shortens a first build on few cores. A build folder that
# exists keeps the generator it was made with.
set -euo pipefail
cd "$(dirname "$0")/.."
generator=()
if [ ! -e build/CMakeCache.txt ] && command -v ninja >/dev/null; then
  generator=(-G Ninja)
fi
cmake --preset default "${generator[@]}" >/dev/null
cmake --build --preset kit -j "$(nproc)" >/dev/null
