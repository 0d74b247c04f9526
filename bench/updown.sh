#!/usr/bin/env bash
# Time and peak memory of updown at its largest arrangement and at a spent
# budget, and of walkgen; then updown against a plain -O2 build of the same
# sources as one file (the generator's draw inlined), best of five runs each,
# as a ratio. Usage: bench/updown.sh [BIN_DIR] (default build/bin).
set -euo pipefail

bin=${1:-build/bin}
src=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Prints one table row: label, then runstat's "<s> s <KB> KB exit N".
measure() {
  local label=$1 input=$2
  shift 2
  printf '%s\n' "$input" >"$tmp/in"
  local stat
  stat=$("$bin/runstat" -i "$tmp/in" -o "$tmp/out" "$@" 2>&1 >/dev/null) || true
  printf '%-28s %s  (%s output bytes)\n' "$label" "$stat" "$(wc -c <"$tmp/out")"
}

# The best of five runs' seconds of a program on the heaviest input.
best_seconds() {
  printf '500000 500000\n' >"$tmp/in"
  for _ in 1 2 3 4 5; do
    "$bin/runstat" -i "$tmp/in" -o "$tmp/out" "$@" 2>&1 >/dev/null | awk '{ print $1 }'
  done | sort -g | head -n 1
}

printf '%-28s %s\n' "case" "seconds / peak KB / end"
measure "updown A=B=500000" "500000 500000" "$bin/updown"
measure "updown A=20 B=0" "20 0" "$bin/updown"
measure "walkgen" "" "$bin/walkgen"

# The plain build: updown.cpp and the generator in one translation unit.
printf '#include "crt/crt_rand.cpp"\n#include "solvers/updown/updown.cpp"\n' >"$tmp/plain.cpp"
${CXX:-g++} -std=c++20 -O2 -static -I"$src" "$tmp/plain.cpp" "$src/platform/big_stack.cpp" \
  "$src/platform/memory_linux.cpp" -pthread -o "$tmp/updown_plain"
printf '500000 500000\n' >"$tmp/in"
"$tmp/updown_plain" <"$tmp/in" >"$tmp/plain.out"
"$bin/updown" <"$tmp/in" >"$tmp/kit.out"
cmp -s "$tmp/plain.out" "$tmp/kit.out" || { echo "updown and its plain build answer differently" >&2; exit 1; }
kit=$(best_seconds "$bin/updown")
plain=$(best_seconds "$tmp/updown_plain")
printf '%-28s %s s against %s s: %sx   (target <= 1.05)\n' "updown / plain -O2 build" "$kit" "$plain" \
  "$(awk -v a="$kit" -v b="$plain" 'BEGIN { printf "%.2f", a / b }')"
