#!/usr/bin/env bash
# Time and peak memory of the prime-window solvers on their heaviest tests.
# Usage: bench/primes.sh [BIN_DIR]   (default: build/bin)
set -euo pipefail
bin=${1:-build/bin}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

measure() {  # label, input text, program
  printf '%s' "$2" >"$tmp/in"
  printf '%-44s ' "$1"
  "$bin/runstat" -i "$tmp/in" "$bin/$3" 2>&1 >/dev/null | tail -n 1
}

echo "program and test                              time    peak memory  end"
for p in primes1 primes2 primes3; do
  measure "$p n=15000 k=0 (no window: full slide)" $'15000\n0\n' "$p"
done
measure "primes4 n=15000 k=0 (about 225 million tests)" $'15000\n0\n' primes4
measure "primes4 n=30000 k=3245 (one window)" $'30000\n3245\n' primes4
