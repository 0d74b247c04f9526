#!/usr/bin/env bash
# Benchmark of the main job's first run: wall time from a fresh clone of this
# repository (its committed main branch, or the branch named) to the printed
# matrix, with the packages already installed. The clone is made and removed
# in a temporary directory; the matrix itself goes to /dev/null.
# Usage: bench/first_run.sh [BRANCH]   (default: the checked-out branch)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
branch=${1:-$(git -C "$here" rev-parse --abbrev-ref HEAD)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

git clone -q --branch "$branch" "$here" "$work/kit"
start=$(date +%s%N)
status=0
"$work/kit/scripts/main.sh" > "$work/matrix.txt" || status=$?
end=$(date +%s%N)
lines=$(wc -l < "$work/matrix.txt")
tenths=$(( (end - start) / 100000000 ))
printf 'first run (clone to matrix): %d.%d s, %d cores, exit %d, %d lines of matrix\n' \
  $((tenths / 10)) $((tenths % 10)) "$(nproc)" "$status" "$lines"
