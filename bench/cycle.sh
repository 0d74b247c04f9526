#!/usr/bin/env bash
# Time and peak memory of the cycle solvers on their heavy inputs.
#   bench/cycle.sh [BIN_DIR]    (default: build/bin)
# cycle3 clears both mark arrays for every candidate and walks a full period
# on every tie (abab... with k = 1 ties on every other start); cycle1 on
# a...ab with k = 1 reads about n^2/2 byte pairs; cycle2 lists every position
# of a 10^7-byte word.
set -euo pipefail

bin=${1:-build/bin}
for program in runstat cycle1 cycle2 cycle3; do
  [[ -x $bin/$program ]] || { echo "bench/cycle.sh: $bin/$program is not built" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One test "n k word" of n bytes; the word is made by a pattern name:
#   abab   a and b alternating        aab    n - 1 a's then b
#   random a or b from a fixed-seed Park-Miller generator (exact in awk's doubles)
make_test() {
  awk -v n="$1" -v k="$2" -v pattern="$3" 'BEGIN {
    printf "%d %d ", n, k
    x = 20240605
    for (i = 0; i < n; i++) {
      if (pattern == "abab") c = (i % 2 ? "b" : "a")
      else if (pattern == "aab") c = (i == n - 1 ? "b" : "a")
      else { x = (x * 48271) % 2147483647; c = (x % 2 ? "b" : "a") }
      printf "%s", c
    }
    printf "\n"
  }' > "$work/$4"
}

make_test 20000 1 abab abab20k
make_test 20000 1 random random20k
make_test 100000 1 abab abab100k
make_test 100000 1 random random100k
make_test 199999 1 aab aab200k
{ printf '10000000 1 '; head -c 10000000 /dev/zero | tr '\0' a; echo; } > "$work/a10m"

printf '%-8s %-34s %10s %12s  %s\n' program input seconds "peak KB" end
run() {
  local program=$1 input=$2 label=$3 stat
  stat=$("$bin/runstat" -i "$work/$input" "$bin/$program" 2>&1 >/dev/null)
  read -r seconds _ peak _ end status <<<"$stat"
  printf '%-8s %-34s %10s %12s  %s\n' "$program" "$label" "$seconds" "$peak" "$end $status"
}

run cycle3 abab20k    "n=20000 k=1 abab..."
run cycle3 random20k  "n=20000 k=1 random a/b"
run cycle3 abab100k   "n=100000 k=1 abab..."
run cycle3 random100k "n=100000 k=1 random a/b"
run cycle1 aab200k    "n=199999 k=1 a...ab"
run cycle2 a10m       "n=10^7 k=1 a...a (all listed)"
