#!/usr/bin/env bash
# End to end on a real, one-node Slurm cluster: starts it (scripts/slurm-local.sh),
# runs the six problems as 3 shards through scripts/slurm-crosscheck.sh, and
# checks that the merged table and exit status are those of `crosscheck run`
# apart from times and memory; then stops the cluster and checks that none
# of its daemons is left. Fails (never skips) when the cluster cannot start.
#
#   slurm_test.sh CROSSCHECK SOURCE_DIR WORK_DIR
set -uo pipefail
crosscheck=$1 source=$2 work=$3
problems=(tableau cycle primes radix map updown)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || fail "the local Slurm cluster needs root (run this test as root)"
rm -rf "$work"
mkdir -p "$work" || fail "cannot make $work"
export CROSSCHECK_SLURM_DIR=$work/cluster CROSSCHECK_SLURM_PORT=26817
export SLURM_CONF=$CROSSCHECK_SLURM_DIR/slurm.conf CROSSCHECK=$crosscheck

# The daemons' pids, to check afterwards that stop ended exactly them.
pids=()
stop_cluster() {
  "$source/scripts/slurm-local.sh" stop
  local pid
  for pid in "${pids[@]}"; do
    [ -d "/proc/$pid" ] && fail "daemon $pid ($(cat "/proc/$pid/comm")) still runs after stop"
  done
  return 0
}
trap 'stop_cluster || exit 1' EXIT

timeout 120 "$source/scripts/slurm-local.sh" start || fail "the local Slurm cluster did not start"
for f in munge/munged.pid slurmctld.pid slurmd.pid; do
  pids+=("$(cat "$CROSSCHECK_SLURM_DIR/$f")") || fail "no pid file $f"
done

"$crosscheck" --problems "$source/problems" --color never -j 2 run "${problems[@]}" >"$work/run.txt"
run_status=$?
timeout 900 "$source/scripts/slurm-crosscheck.sh" --shards 3 --parts "$work/parts" \
  --problems "$source/problems" --color never "${problems[@]}" >"$work/slurm.txt"
slurm_status=$?

# Times (3.9ms, 25ms, 1.20s) and memory (512K, 1.6M), with the worst-case
# test number after them, are masked; the padding they cause is squeezed.
mask() {
  sed -E 's/[0-9]+(\.[0-9]+)?(ms|s|K|M|G)( \(#[0-9]+\))?/~/g; s/ +/ /g' "$1"
}
[ -s "$work/slurm.txt" ] || fail "slurm-crosscheck.sh printed nothing (exit $slurm_status)"
diff <(mask "$work/run.txt") <(mask "$work/slurm.txt") ||
  fail "the merged table differs from crosscheck run's (above: run <, merged >)"
[ "$run_status" -eq "$slurm_status" ] ||
  fail "exit status $slurm_status through Slurm, $run_status from crosscheck run"
[ -e "$work/parts/part-3.json" ] && [ ! -e "$work/parts/part-4.json" ] || fail "not 3 part files"
echo "merged table of 3 shards equals crosscheck run's (exit $run_status)"
