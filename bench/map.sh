#!/bin/sh
# Times the three map validators on maps of about a million vertices and edges
# and prints each run's wall time, peak memory and verdict.
# Usage: bench/map.sh [BIN_DIR]   (default: build/bin)
set -eu

bin=$(cd "${1:-build/bin}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The standard map's kremlin 1 and ring 2..6 with outer vertices 7..10 at ring
# vertices 3..6; at ring vertex 2 hangs a chain of k ordinary vertices
# 11..k+10, entered at its low end (dir 1) or its high end (dir -1). The
# union-find trees of the chain grow k deep.
chain_map() {  # k dir
  awk -v k="$1" -v dir="$2" 'BEGIN {
    print k + 10, k + 14
    print "1 2\n1 3\n1 4\n1 5\n1 6\n2 3\n3 4\n4 5\n5 6\n6 2\n3 7\n4 8\n5 9\n6 10"
    v = dir > 0 ? 11 : k + 10
    print 2, v
    for (i = 1; i < k; i++) { print v, v + dir; v += dir }
  }'
}

# A kremlin joined to r ring vertices 2..r+1 that form one cycle, each ring
# vertex with a leaf of its own: 2r + 1 vertices, 3r edges.
ring_map() {  # r
  awk -v r="$1" 'BEGIN {
    print 2 * r + 1, 3 * r
    for (i = 2; i <= r + 1; i++) print 1, i
    for (i = 2; i <= r + 1; i++) print i, (i <= r ? i + 1 : 2)
    for (i = 2; i <= r + 1; i++) print i, i + r
  }'
}

mkdir "$work/chain-up" "$work/chain-down" "$work/ring"
chain_map 1000000 1 >"$work/chain-up/map.in"
chain_map 1000000 -1 >"$work/chain-down/map.in"
ring_map 333333 >"$work/ring/map.in"

printf '%-11s %-10s %9s %10s %8s  %s\n' map validator vertices seconds "peak KB" verdict
for map in chain-up chain-down ring; do
  dir="$work/$map"
  vertices=$(head -n 1 "$dir/map.in" | cut -d' ' -f1)
  for program in mapcheck1 mapcheck2 mapcheck3; do
    # runstat's line comes last on standard error, after the progress lines.
    stat=$("$bin/runstat" -C "$dir" "$bin/$program" 2>&1 >/dev/null | tail -n 1)
    set -- $stat
    printf '%-11s %-10s %9s %10s %8s  %s\n' "$map" "$program" "$vertices" "$1" "$3" \
      "$(cat "$dir/map.out")"
  done
done
