#!/usr/bin/env bash
# The main job: build every program and crosscheck, then cross-check all
# problems (or the ones named). Extra options go to `crosscheck run`,
# e.g. scripts/main.sh -j 1 tableau
set -euo pipefail
cd "$(dirname "$0")/.."
# Only the programs and crosscheck are built here, the tests are left to the
# test command.
scripts/build-kit.sh
exec build/bin/crosscheck run "$@"
