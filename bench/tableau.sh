#!/usr/bin/env bash
# Time and peak memory of the searching tableau solvers on their heaviest tests.
#   bench/tableau.sh [BIN_DIR]    (default: build/bin)
# tableau1 runs its whole binary search: for n = 6 eight tests fail after
# expanding up to 1.6 million states each. tableau2 enters 4288 layouts for
# n = 5, m = 17 and 7284 for m = 18 (345063 and 714568 for n = 6, m = 33 and
# 34). The last column is the answer written.
set -euo pipefail

bin=${1:-build/bin}
for program in runstat tableau1 tableau2; do
  [[ -x $bin/$program ]] || { echo "bench/tableau.sh: $bin/$program is not built" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

measure() {  # program, n, m
  printf '%s %s\n' "$2" "$3" >"$work/in"
  local stats
  stats=$("$bin/runstat" -i "$work/in" -o "$work/out" "$bin/$1" 2>&1 | tail -n 1)
  printf '%-9s %2s %3s   %-30s %s\n' "$1" "$2" "$3" "$stats" "$(cat "$work/out")"
}

echo "program   n    m   time, peak memory, end         answer"
measure tableau1 5 17
measure tableau1 5 18
measure tableau1 6 33
measure tableau1 6 34
measure tableau2 5 17
measure tableau2 5 18
measure tableau2 6 33
measure tableau2 6 34
