#!/usr/bin/env bash
# Time and peak memory of updown at its largest arrangement and at a spent
# budget, and of walkgen. Usage: bench/updown.sh [BIN_DIR] (default build/bin).
set -euo pipefail

bin=${1:-build/bin}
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

printf '%-28s %s\n' "case" "seconds / peak KB / end"
measure "updown A=B=500000" "500000 500000" "$bin/updown"
measure "updown A=20 B=0" "20 0" "$bin/updown"
measure "walkgen" "" "$bin/walkgen"
