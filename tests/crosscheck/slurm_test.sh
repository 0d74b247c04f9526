#!/usr/bin/env bash
# End to end on a real, one-node Slurm cluster: starts it (scripts/slurm-local.sh),
# runs the six problems as 3 shards through scripts/slurm-crosscheck.sh, and
# checks that the merged table and exit status are those of `crosscheck run`
# apart from times and memory; runs a problem of sources given by path on
# tasks whose PATH holds no compiler; checks the scripts' own failures (their
# exit statuses, no folder left behind, a hang-up that leaves the array to
# merge later, folders and ports slurm-local.sh must refuse); checks what a
# site needs (warnings of sbatch, errors found before the queue, jobs that
# cannot start, locks, relative paths, missing logs, --submit-only, --collect,
# --resume, private parts, a read-only kit); then stops the cluster and checks
# that none of its daemons, jobs or /etc/hosts lines is left, also when a
# check fails midway. Fails (never skips) when the cluster cannot start.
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
# Two ports of our own: derived from the work folder, so that copies of the
# test in two folders do not collide, and the next free pair after that.
port=$((20000 + $(cksum <<<"$work" | cut -d' ' -f1) % 20000))
for ((i = 0; i < 50; i++, port += 2)); do
  timeout 2 bash -c "exec 3<>/dev/tcp/127.0.0.1/$port" 2>/dev/null ||
    timeout 2 bash -c "exec 3<>/dev/tcp/127.0.0.1/$((port + 1))" 2>/dev/null || break
done
export CROSSCHECK_SLURM_DIR=$work/cluster CROSSCHECK_SLURM_PORT=$port
export SLURM_CONF=$CROSSCHECK_SLURM_DIR/slurm.conf CROSSCHECK=$crosscheck

# The daemons' pids, to check afterwards that stop ended exactly them.
pids=()
# Scripts this test started in the background, ended by their pids.
background=()
stop_cluster() {
  local pid
  for pid in "${background[@]}"; do kill "$pid" 2>/dev/null || true; done
  timeout 60 "$source/scripts/slurm-local.sh" stop
  for pid in "${pids[@]}"; do
    [ -d "/proc/$pid" ] && fail "daemon $pid ($(cat "/proc/$pid/comm")) still runs after stop"
  done
  grep -qF "$CROSSCHECK_SLURM_DIR" /etc/hosts && fail "a line of slurm-local.sh is left in /etc/hosts"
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
# A folder slurm.conf cannot hold is refused before any daemon starts.
CROSSCHECK_SLURM_DIR="$work/with space" timeout 20 "$source/scripts/slurm-local.sh" start 2>"$work/refused.txt" &&
  fail "slurm-local.sh started in a folder with a space"
grep -q "choose another CROSSCHECK_SLURM_DIR" "$work/refused.txt" || fail "no refusal of a space: $(cat "$work/refused.txt")"
[ -e "$work/with space" ] && fail "slurm-local.sh made a folder with a space"

timeout 120 "$source/scripts/slurm-local.sh" start || fail "the local Slurm cluster did not start"
# The daemons listen on 127.0.0.1 only, and a second cluster on the same ports is refused at once.
if command -v ss >/dev/null; then
  ss -Htln | grep -E ":($port|$((port + 1))) " | grep -v "127.0.0.1:" && fail "a daemon listens beyond 127.0.0.1"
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

# --fresh: runs made, as the shards make theirs (kept runs would add "N of M runs reused").
"$crosscheck" --problems "$source/problems" --color never -j 2 run --fresh "${problems[@]}" >"$work/run.txt"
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
# Parts and logs are their owner's alone.
[ "$(stat -c %a "$work/parts")" = 700 ] || fail "the parts folder is not 700"
[ "$(stat -c %a "$work/parts/part-1.json")" = 600 ] || fail "a part file is not 600"
[ "$(stat -c %a "$(ls "$work"/parts/slurm-*_1.log)")" = 600 ] || fail "a task log is not 600"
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
# ... through an sbatch that warns as a site's job_submit plugin does, which
# is no failure; and no file of the script goes to TMPDIR.
cat >"$work/purged-bin/sbatch" <<SBATCH
#!/bin/bash
echo "sbatch: warning: a notice of this site" >&2
exec $(command -v sbatch) "\$@"
SBATCH
chmod +x "$work/purged-bin/squeue" "$work/purged-bin/sbatch"
mkdir -p "$work/tmpdir"
(cd "$work/home" && PATH=$work/purged-bin:$PATH TMPDIR=$work/tmpdir timeout 300 "$script" --cache "$work/cache" \
  --color never --shards 2 ./sum) >"$work/purged.txt" 2>"$work/purged.err"
[ $? -eq "$sum_status" ] || fail "a purged job, or a warning of sbatch, is not read from its parts: $(cat "$work/purged.err")"
grep -q "sbatch: warning: a notice of this site" "$work/purged.err" || fail "the sbatch warning is not shown"
[ -z "$(ls -A "$work/tmpdir")" ] || fail "the script left files in TMPDIR: $(ls -A "$work/tmpdir")"
diff <(mask "$work/sum-run.txt") <(mask "$work/purged.txt") || fail "the purged job's table differs"
echo "sources on nodes without a compiler, the script's failures, hang-up and purged job: as expected"

# What an HPC site needs. Jobs and scripts are waited for with bounds.
wait_gone() {  # until squeue lists none of the jobs, at most $2 seconds
  local i
  for ((i = 0; i < $2 * 5; i++)); do
    [ -z "$(squeue -h -j "$1" -o %i 2>/dev/null)" ] && return 0
    sleep 0.2
  done
  return 1
}
no_jobs() { [ -z "$(squeue -h -o %i)" ] || fail "jobs left after $1: $(squeue -h -o '%i %T %r')"; }

# Mistakes found before the queue: exit 2, nothing submitted, no folder left.
cases=(
  "an unknown problem|--problems $source/problems nosuch|unknown problem"
  "a bad option|--problems $source/problems --nosuch primes|--nosuch"
  "stress without random tests|stress $work/home/sum|no random tests named"
)
for c in "${cases[@]}"; do
  IFS='|' read -r what args said <<<"$c"
  (cd "$work/home" && timeout 60 "$script" $args >/dev/null 2>"$work/early.txt")
  [ $? -eq 2 ] || fail "$what is not exit 2 before the queue: $(cat "$work/early.txt")"
  grep -q -- "$said" "$work/early.txt" && grep -q "nothing submitted" "$work/early.txt" ||
    fail "$what: not said: $(cat "$work/early.txt")"
  ls -d "$work"/home/crosscheck-parts.* 2>/dev/null && fail "$what leaves its parts folder"
  no_jobs "$what"
done

# A dry run shows the task: relative paths made absolute, the tasks start
# here, --mem and --time from the problem's limits, the shard count from the
# work, a cache the nodes see when HOME is on another filesystem, --signal.
mkdir -p "$work/home/small"
printf 'programs a.cpp b.py\nmemlimit 256\ntimelimit 2\ninput 1\ninput 2\n' >"$work/home/small/manifest"
cp "$work/home/sum/a.cpp" "$work/home/sum/b.py" "$work/home/small/"
(cd "$work/home" && HOME=/dev/shm/crosscheck-slurm-test-home timeout 60 "$script" --dry-run --signal 30 ./small \
  >"$work/dry.txt" 2>"$work/dry.err") || fail "the dry run failed: $(cat "$work/dry.err")"
for want in "#SBATCH --chdir=$work/home" "#SBATCH --mem=512M" "#SBATCH --time=6" "#SBATCH --signal=B:TERM@30" \
  " $work/home/small " "--shard \"\$SLURM_ARRAY_TASK_ID/1\"" "crosscheck-parts.*/cache "; do
  grep -q -- "$want" "$work/dry.txt" || fail "the dry run's task has no '$want': $(cat "$work/dry.txt")"
done
grep -q "building into .*/cache" "$work/dry.err" || fail "no word on the cache: $(cat "$work/dry.err")"
ls -d "$work"/home/crosscheck-parts.* 2>/dev/null && fail "the dry run leaves its parts folder"
# Six problems: one shard per 10 tests, at most the partition's CPUs.
tests=$("$crosscheck" --problems "$source/problems" run --plan 1 "${problems[@]}" | awk '$1 == "tests" { print $2 }')
cpus=$(sinfo -h -o %C | head -n1 | cut -d/ -f4)
want=$(((tests + 9) / 10))
((want <= cpus)) || want=$cpus
timeout 60 "$script" --dry-run --problems "$source/problems" "${problems[@]}" 2>&1 >/dev/null |
  grep -q "dry run: $want shards" || fail "not $want shards for $tests tests on $cpus CPUs"

# A job that can never start (longer than the partition's MaxTime) is
# named with its reason and cancelled; a held one is left queued.
(cd "$work/home" && timeout 60 "$script" --time 2-00:00:00 --parts "$work/never" ./sum >/dev/null 2>"$work/never.txt")
[ $? -eq 8 ] || fail "a job that cannot start is not exit 8: $(cat "$work/never.txt")"
grep -q "submitted job [0-9]*" "$work/never.txt" && grep -q "PENDING (PartitionTimeLimit)" "$work/never.txt" &&
  grep -q "cannot start (PartitionTimeLimit" "$work/never.txt" || fail "not said: $(cat "$work/never.txt")"
no_jobs "a job that cannot start"
(cd "$work/home" && timeout 60 "$script" --parts "$work/held" ./sum -- --hold >/dev/null 2>"$work/held.txt")
[ $? -eq 8 ] && grep -q "is held (JobHeldUser); left queued" "$work/held.txt" || fail "a held job: $(cat "$work/held.txt")"
# ... and its folder is in use while the job is queued; so is a locked one.
(cd "$work/home" && timeout 30 "$script" --parts "$work/held" ./sum >/dev/null 2>"$work/busy.txt")
[ $? -eq 9 ] && grep -q "in use by jobs" "$work/busy.txt" || fail "a folder in use: $(cat "$work/busy.txt")"
scancel "$(cat "$work/held/JOBS")"
wait_gone "$(cat "$work/held/JOBS")" 30 || fail "the held job does not go"
mkdir -p "$work/locked"
flock "$work/locked/.lock" sleep 60 &
background+=($!)
sleep 0.5
(cd "$work/home" && timeout 30 "$script" --parts "$work/locked" ./sum >/dev/null 2>"$work/busy.txt")
[ $? -eq 9 ] && grep -q "in use by another run" "$work/busy.txt" || fail "a locked folder: $(cat "$work/busy.txt")"
kill "${background[-1]}"

# A task whose log cannot be written is explained.
(cd "$work/home" && timeout 120 "$script" --shards 1 --parts "$work/nolog" ./sum \
  -- "--output=$work/nowhere/x-%A_%a.log" >/dev/null 2>"$work/nolog.txt")
[ $? -eq 3 ] || fail "a task without its log is not exit 3: $(cat "$work/nolog.txt")"
grep -q "(state [A-Z]*, exit code [0-9:]*); no log at .*not shared with its node" "$work/nolog.txt" ||
  fail "a missing log not explained: $(cat "$work/nolog.txt")"

# --submit-only: the array and a merge job after it; a task stopped by a
# signal writes the tests it finished and is named; --collect; --resume runs
# only the rest.
mkdir -p "$work/home/slow"
printf 'import sys, time\nx = sys.stdin.read().strip()\ntime.sleep(6 if x == "2" else 0)\nprint(x)\n' \
  >"$work/home/slow/s.py"
printf 'programs s.py\ninput 1\ninput 2\n' >"$work/home/slow/manifest"
(cd "$work/home" && timeout 60 "$script" --submit-only --shards 1 --parts "$work/later" --color never ./slow \
  >"$work/later.txt" 2>"$work/later.err") || fail "--submit-only failed: $(cat "$work/later.err")"
grep -q "^array job [0-9]*$" "$work/later.txt" && grep -q "^merge job [0-9]* " "$work/later.txt" ||
  fail "--submit-only does not print both jobs: $(cat "$work/later.txt")"
array_job=$(awk '$1 == "array" { print $3 }' "$work/later.txt")
for ((i = 0; i < 100; i++)); do
  [ -n "$(squeue -h -j "$array_job" -t RUNNING -o %i)" ] && break
  sleep 0.2
done
sleep 3  # the first test is done, the second sleeps
scancel --batch --signal=TERM "$array_job"
timeout 60 "$script" --collect "$work/later" >/dev/null 2>"$work/collect.txt"
[ $? -eq 3 ] && grep -q "was stopped before it finished .*its part keeps the tests it finished" "$work/collect.txt" ||
  fail "a signalled shard is not named: $(cat "$work/collect.txt")"
grep -q '"stopped":true' "$work/later/part-1.json" && grep -q '"positions":\[0\]' "$work/later/part-1.json" ||
  fail "the stopped shard's part does not hold its first test"
wait_gone "$(awk '$1 == "merge" { print $3 }' "$work/later.txt")" 30 || fail "the merge job outlives a failed array"
timeout 120 "$script" --resume "$work/later" >"$work/resumed.txt" 2>"$work/resumed.err"
[ $? -eq 0 ] && grep -q "submitted job [0-9]*: shards 1 of 1" "$work/resumed.err" ||
  fail "--resume: $(cat "$work/resumed.err")"
grep -q "slow" "$work/resumed.txt" || fail "--resume prints no report"
# The merge job of a --submit-only that went well leaves the report.
(cd "$work/home" && timeout 60 "$script" --submit-only --shards 2 --parts "$work/later2" --color never ./sum \
  >/dev/null 2>&1) || fail "the second --submit-only failed"
for ((i = 0; i < 150; i++)); do
  [ -s "$work/later2/report.txt" ] && [ -z "$(squeue -h -o %i)" ] && break
  sleep 0.2
done
diff <(mask "$work/sum-run.txt") <(mask "$work/later2/report.txt") >/dev/null ||
  fail "the merge job's report differs: $(cat "$work/later2/report.txt" "$work"/later2/merge-*.log)"

# A package's memory limit: the tasks ask for it, the merged report shows it.
cp -r "$source/tests/crosscheck/fixtures/packages/divisor" "$work/home/divisor"
printf '  memory: 256\n' >>"$work/home/divisor/problem.yaml"
(cd "$work/home" && timeout 120 "$script" --shards 2 --json ./divisor >"$work/divisor.json" 2>"$work/divisor.err")
[ $? -le 1 ] || fail "the package through Slurm: $(cat "$work/divisor.err")"
grep -q '"memory_limit_mib": 256' "$work/divisor.json" || fail "the merged package has not its memory limit"
divisor_job=$(sed -n 's/.*submitted job \([0-9]*\):.*/\1/p' "$work/divisor.err")
scontrol show job "$divisor_job" | grep -q "MinMemoryNode=512M" || fail "a package's task does not ask for 512M"

# An input changed between shards: the resumed shard's part is refused,
# naming the test.
printf 'programs a.cpp b.py\nfile t.txt\ninput 5\ninput 6\n' >"$work/home/sum/manifest"
echo "1 2" >"$work/home/sum/t.txt"
(cd "$work/home" && timeout 120 "$script" --shards 2 --parts "$work/changed" ./sum >/dev/null 2>&1) ||
  fail "the file test's run failed"
rm "$work/changed/part-1.json"
echo "3 4" >"$work/home/sum/t.txt"
timeout 120 "$script" --resume "$work/changed" >/dev/null 2>"$work/changed.txt"
[ $? -eq 2 ] && grep -q "test 1 (.*manifest:2)'s input differs" "$work/changed.txt" ||
  fail "a changed input is not named: $(cat "$work/changed.txt")"

# A controller that does not answer is said, with its own status.
sed "s/^SlurmctldPort=.*/SlurmctldPort=$((port + 2))/" "$SLURM_CONF" >"$work/dead.conf"
SLURM_CONF=$work/dead.conf timeout 120 "$script" --problems "$source/problems" primes >/dev/null 2>"$work/dead.txt"
[ $? -eq 10 ] && grep -q "controller does not answer" "$work/dead.txt" || fail "a dead controller: $(cat "$work/dead.txt")"

# A kit installed by someone else: a read-only tree is not built in.
mkdir -p "$work/ro/scripts" && cp "$script" "$work/ro/scripts/" && chmod -R a+rX,a-w "$work/ro"
chmod a+x "$work"
run_as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups env -u CROSSCHECK PATH=/usr/bin:/bin "$@"; }
(cd / && run_as_nobody "$work/ro/scripts/slurm-crosscheck.sh" primes >/dev/null 2>"$work/ro.txt")
[ $? -eq 11 ] && grep -q "set CROSSCHECK=" "$work/ro.txt" || fail "a read-only kit without crosscheck: $(cat "$work/ro.txt")"
chmod u+w "$work/ro" && mkdir -p "$work/ro/build/bin" && ln -s "$crosscheck" "$work/ro/build/bin/crosscheck" &&
  chmod a-w "$work/ro"
# Found, it goes on to the cluster (whose configuration nobody may not read).
(cd / && run_as_nobody "$work/ro/scripts/slurm-crosscheck.sh" primes >/dev/null 2>"$work/ro.txt")
[ $? -eq 10 ] || fail "the read-only kit's build/bin/crosscheck is not found: $(cat "$work/ro.txt")"
no_jobs "the site's checks"
echo "errors before the queue, dry run, jobs that cannot start, locks, logs, submit-only, resume: as expected"
