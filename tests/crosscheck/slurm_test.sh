#!/usr/bin/env bash
# End to end on a real, one-node Slurm cluster: starts it (scripts/slurm-local.sh),
# runs the six problems as 3 shards through scripts/slurm-crosscheck.sh, and
# checks that the merged table and exit status are those of `crosscheck run`
# apart from times and memory; runs a problem of sources given by path on
# tasks whose PATH holds no compiler; checks the scripts' own failures (their
# exit statuses, no folder left behind, a hang-up that leaves the array to
# merge later, folders and ports slurm-local.sh must refuse); then stops the
# cluster and checks that none of its daemons is left. Fails (never skips)
# when the cluster cannot start.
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

# Folders slurm-local.sh did not make, or open to others, are refused at once.
mkdir -m 700 "$work/foreign" && mkdir -m 755 "$work/open" || fail "cannot make $work/foreign"
touch "$work/open/.crosscheck-slurm-local"
for refused in foreign open; do
  CROSSCHECK_SLURM_DIR=$work/$refused timeout 20 "$source/scripts/slurm-local.sh" start 2>"$work/refused.txt" &&
    fail "slurm-local.sh started in $work/$refused"
  grep -q "refused" "$work/refused.txt" || fail "no refusal for $refused: $(cat "$work/refused.txt")"
done

timeout 120 "$source/scripts/slurm-local.sh" start || fail "the local Slurm cluster did not start"
# The daemons listen on 127.0.0.1 only, and a second cluster on the same ports is refused at once.
if command -v ss >/dev/null; then
  ss -Htln | grep -E ":2681[78] " | grep -v "127.0.0.1:" && fail "a daemon listens beyond 127.0.0.1"
fi
SECONDS=0
CROSSCHECK_SLURM_DIR=$work/second timeout 30 "$source/scripts/slurm-local.sh" start 2>"$work/second.txt" &&
  fail "a second cluster started on taken ports"
grep -q "already in use" "$work/second.txt" && ((SECONDS < 10)) ||
  fail "a taken port not reported at once: $(cat "$work/second.txt")"
rm -rf "$work/second"
for f in munge/munged.pid slurmctld.pid slurmd.pid; do
  pids+=("$(cat "$CROSSCHECK_SLURM_DIR/$f")") || fail "no pid file $f"
done

"$crosscheck" --problems "$source/problems" --color never -j 2 run "${problems[@]}" >"$work/run.txt"
run_status=$?
timeout 900 "$source/scripts/slurm-crosscheck.sh" --shards 3 --parts "$work/parts" \
  --problems "$source/problems" --color never "${problems[@]}" >"$work/slurm.txt"
slurm_status=$?

# Times (3.9ms, 25ms, 1.20s) and memory (512K, 1.6M), with the worst-case
# test number after them, are masked, and so is the memory advice's peak
# (the program and test that reached it); the padding they cause is squeezed.
mask() {
  sed -E 's/[0-9]+(\.[0-9]+)?(ms|s|K|M|G)( \(#[0-9]+\))?/~/g; s/^memory: largest accepted peak .*/memory: ~/; s/ +/ /g' "$1"
}
[ -s "$work/slurm.txt" ] || fail "slurm-crosscheck.sh printed nothing (exit $slurm_status)"
diff <(mask "$work/run.txt") <(mask "$work/slurm.txt") ||
  fail "the merged table differs from crosscheck run's (above: run <, merged >)"
[ "$run_status" -eq "$slurm_status" ] ||
  fail "exit status $slurm_status through Slurm, $run_status from crosscheck run"
[ -e "$work/parts/part-3.json" ] && [ ! -e "$work/parts/part-4.json" ] || fail "not 3 part files"
echo "merged table of 3 shards equals crosscheck run's (exit $run_status)"

export CROSSCHECK_SLURM_POLL=1
script=$source/scripts/slurm-crosscheck.sh
# A problem of sources, named by a path, on tasks whose PATH has no compiler.
mkdir -p "$work/home/sum" "$work/nodebin" || fail "cannot make $work/home"
printf '#include <iostream>\nint main() { long long a, s = 0; while (std::cin >> a) s += a; std::cout << s << "\\n"; }\n' \
  >"$work/home/sum/a.cpp"
printf 'import sys\nprint(sum(int(x) for x in sys.stdin.read().split()))\n' >"$work/home/sum/b.py"
printf 'programs a.cpp b.py\ninput 1 2 3\ninput 5\ninput 7 8\n' >"$work/home/sum/manifest"
# A real interpreter, not a shim that needs a shell and more on PATH.
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3)
ln -s "$python" "$work/nodebin/python3"
(cd "$work/home" && "$crosscheck" --cache "$work/cache" --color never run ./sum) >"$work/sum-run.txt"
sum_status=$?
(cd "$work/home" && timeout 300 "$script" --shards 2 --color never --cache "$work/cache" ./sum \
  -- "--export=ALL,PATH=$work/nodebin") >"$work/sum-slurm.txt"
[ $? -eq "$sum_status" ] || fail "exit status through Slurm differs for the problem of sources"
diff <(mask "$work/sum-run.txt") <(mask "$work/sum-slurm.txt") || fail "the sources' merged table differs"
ls -d "$work"/home/crosscheck-parts.* 2>/dev/null && fail "the temporary parts folder is left"

# The script's own failures: distinct statuses, nothing left behind.
"$script" --help >"$work/help.txt" || fail "--help exits $?"
grep -q "^Runs \`crosscheck run\`" "$work/help.txt" || fail "--help prints no usage"
"$script" --shards x run >/dev/null 2>&1; [ $? -eq 4 ] || fail "a wrong --shards is not exit 4"
"$script" --parts /etc/passwd/parts --problems "$source/problems" primes >/dev/null 2>&1
[ $? -eq 6 ] || fail "an unusable parts folder is not exit 6"
(cd "$work/home" && "$script" --cache "$work/cache" --sbatch --partition=none ./sum >/dev/null 2>&1)
[ $? -eq 5 ] || fail "a refused sbatch is not exit 5"
ls -d "$work"/home/crosscheck-parts.* 2>/dev/null && fail "a refused sbatch leaves its parts folder"

# A hang-up leaves the array running and says how to merge it later.
(cd "$work/home" && exec "$script" --parts "$work/hup" --cache "$work/cache" ./sum \
  -- "--begin=now+5" >"$work/hup.txt" 2>&1) &
hup=$!
for ((i = 0; i < 100; i++)); do
  [ -e "$work/hup/task.sh" ] && squeue -h -o %i | grep -q . && break
  sleep 0.2
done
sleep 1
# Each task asks for its -j CPUs and -j x 1024 MiB + 256 MiB.
hup_job=$(squeue -h -o %F | head -n1)
scontrol show job "$hup_job" | grep -q "MinMemoryNode=1280M" || fail "a task does not ask for 1280M"
scontrol show job "$hup_job" | grep -q "CPUs/Task=1 " || fail "a task does not ask for -j CPUs"
kill -HUP "$hup"
wait "$hup"
[ $? -eq 129 ] || fail "a hang-up is not exit 129"
grep -q "runs on. When it is done: .*merge" "$work/hup.txt" || fail "no word on merging later: $(cat "$work/hup.txt")"
for ((i = 0; i < 120; i++)); do
  [ -z "$(squeue -h -o %i)" ] && break
  sleep 1
done
bash -c "$(cat "$work/hup/MERGE")" >/dev/null || [ $? -eq 1 ] || fail "the array left by a hang-up does not merge"

# A job the controller purged before the script looked again: squeue says
# "Invalid job id", and the parts tell how the tasks went.
mkdir -p "$work/purged-bin"
cat >"$work/purged-bin/squeue" <<SQUEUE
#!/bin/bash
while [ -n "\$($(command -v squeue) -h -o %i)" ]; do sleep 1; done
echo "slurm_load_jobs error: Invalid job id specified" >&2
exit 1
SQUEUE
chmod +x "$work/purged-bin/squeue"
(cd "$work/home" && PATH=$work/purged-bin:$PATH timeout 300 "$script" --cache "$work/cache" --color never \
  --shards 2 ./sum) >"$work/purged.txt"
[ $? -eq "$sum_status" ] || fail "a purged job is not read from its parts"
diff <(mask "$work/sum-run.txt") <(mask "$work/purged.txt") || fail "the purged job's table differs"
echo "sources on nodes without a compiler, the script's failures, hang-up and purged job: as expected"
