#!/usr/bin/env bash
# The main job: build every program and cross-check all problems (or the ones
# named). Extra options go to `crosscheck run`, e.g. scripts/main.sh -j 1 tableau
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" >/dev/null
exec build/bin/crosscheck run "$@"
