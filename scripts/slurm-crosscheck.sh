#!/usr/bin/env bash
# Runs `crosscheck run` (or `crosscheck stress`) on a Slurm cluster as one job
# array, a shard per task, waits for it, merges the parts and prints the
# merged report, with the exit status `crosscheck` would have had:
#
#   scripts/slurm-crosscheck.sh [--shards N] [--throttle T] [--partition P]
#       [--time T] [--mem M] [--signal S] [--sbatch ARG]... [--parts DIR]
#       [--submit-only | --dry-run]
#       [run|stress] [CROSSCHECK ARGS...] [-- SBATCH ARGS...]
#   scripts/slurm-crosscheck.sh --collect DIR
#   scripts/slurm-crosscheck.sh --resume DIR [--time T] [--mem M] [--partition P]
#       [--sbatch ARG]... [-- SBATCH ARGS...]
#
# --shards N      tasks in the array (default: one per 10 tests of the work,
#                 at most the partition's CPUs / -j), at most MaxArraySize - 1
# --throttle T    at most T tasks run at once (sbatch --array=1-N%T)
# --partition P   the partition of every task
# --time T        a task's time limit (default: derived from the problems'
#                 time limits and the largest shard's runs, within the
#                 partition's MaxTime)
# --mem M         a task's memory (default: -j x the largest memory limit of
#                 a run (--ml, the manifest's memlimit, a package's
#                 limits.memory, else 1024 MiB) + 256 MiB for crosscheck)
# --signal S      Slurm sends SIGTERM S seconds before a task's time limit:
#                 its shard stops and writes the tests it finished (marked
#                 stopped; merge refuses it); --resume DIR runs only the rest
# --sbatch ARG    any other sbatch option, as one word (--sbatch --account=x);
#                 every word after `--` is one too
# --parts DIR     folder for the part files and the tasks' logs (default: a
#                 fresh crosscheck-parts.XXXXXX in the current folder, removed
#                 after a successful merge); locked while a run uses it
# --submit-only   submit the array and a merge job that waits for it
#                 (--dependency=afterok), print both job ids and exit; the
#                 merged report is left in DIR/report.txt, or collect it
# --dry-run       check and build as for a submission, print the task script
#                 (with its #SBATCH lines), submit nothing
# --collect DIR   wait for the jobs recorded in DIR, then merge and print
# --resume DIR    resubmit only the shards of DIR without a part, with the
#                 options recorded in DIR/task.sh (the ones given override
#                 them), wait and merge
#
# The other arguments go to `crosscheck run` (default) or `crosscheck
# stress`, as for scripts/main.sh; --json, --color and --html take effect in
# the merge. Each task runs with -j 1 unless a -j is given, and asks for as
# many CPUs (--cpus-per-task). Before anything is queued: crosscheck's own
# checks of the arguments and problems and a dry run of the shard plan
# (`crosscheck run --plan N`), and every source is built once here
# (`crosscheck build`; the nodes need no compiler). crosscheck is
# $CROSSCHECK; else, in a tree that can be written, build/bin/crosscheck
# built first like scripts/main.sh does; else an existing
# build/bin/crosscheck of this tree or a crosscheck on PATH. crosscheck
# (with its bin/lib), the programs, the problems, the build cache and the
# parts folder must be on storage every node sees at the same path; tasks
# start in the current folder (--chdir). squeue is asked every
# $CROSSCHECK_SLURM_POLL seconds (default 10).
#
# Exit status: crosscheck's (0, 1, 2) after a merge, and 2 when crosscheck's
# own checks refuse the run before anything is queued; 3 a task failed or
# was cancelled (no report); 4 wrong arguments; 5 Slurm refused the job
# (no sbatch, sbatch failed); 6 the parts folder cannot be made or written;
# 7 the build failed; 8 the job cannot start (Slurm's reason, e.g.
# PartitionTimeLimit: cancelled) or is held (left queued); 9 the parts
# folder is in use by another run; 10 the controller does not answer
# (scontrol, sinfo, squeue); 11 no crosscheck found; 12 an unexpected
# failure (the line is named); 128 + the signal after SIGINT or SIGTERM
# (the array is cancelled) or SIGHUP (the array runs on, and the command
# to merge it later is printed and left in DIR/MERGE). Without SLURM_CONF
# and without /etc/slurm/slurm.conf, the cluster of scripts/slurm-local.sh
# is used.
set -Eeuo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

fail() {
  local status=$1
  shift
  echo "slurm-crosscheck: $*" >&2
  exit "$status"
}
usage_error() { fail 4 "$* (see --help)"; }
say() { echo "slurm-crosscheck: $*" >&2; }
# Nothing fails silently: a command that was not expected to fail is named.
trap 'fail 12 "unexpected failure at line $LINENO: $BASH_COMMAND"' ERR

usage() {
  sed -n '2,/^set -Eeuo/p' "$0" | sed '$d; s/^# \{0,1\}//'
}

# Parts, logs and the task script are the user's own on a shared filesystem.
umask 077

shards="" throttle="" parts="" command="" memory_limit="" time_given="" signal=""
mode=submit resume="" collect=""
sbatch_options=() task_args=() merge_args=() jobs=1 mem_given=0 cache_given=""
while (($#)); do
  case "$1" in
    -h | --help) usage; exit 0 ;;
    --) shift; sbatch_options+=("$@"); break ;;
    --shards) (($# > 1)) || usage_error "--shards takes a number"; shards=$2; shift 2 ;;
    --shards=*) shards=${1#*=}; shift ;;
    --throttle) (($# > 1)) || usage_error "--throttle takes a number"; throttle=$2; shift 2 ;;
    --throttle=*) throttle=${1#*=}; shift ;;
    --signal) (($# > 1)) || usage_error "--signal takes seconds"; signal=$2; shift 2 ;;
    --signal=*) signal=${1#*=}; shift ;;
    --sbatch) (($# > 1)) || usage_error "--sbatch takes an option"; sbatch_options+=("$2"); shift 2 ;;
    --sbatch=*) sbatch_options+=("${1#*=}"); shift ;;
    --partition | --time | --mem)
      (($# > 1)) || usage_error "$1 takes a value"
      [ "$1" = --mem ] && mem_given=1
      [ "$1" = --time ] && time_given=1
      sbatch_options+=("$1=$2"); shift 2 ;;
    --partition=* | --time=* | --mem=*)
      [[ $1 == --mem=* ]] && mem_given=1
      [[ $1 == --time=* ]] && time_given=1
      sbatch_options+=("$1"); shift ;;
    --parts) (($# > 1)) || usage_error "--parts takes a folder"; parts=$2; shift 2 ;;
    --parts=*) parts=${1#*=}; shift ;;
    --submit-only) mode=submit-only; shift ;;
    --dry-run) mode=dry-run; shift ;;
    --collect) (($# > 1)) || usage_error "--collect takes a parts folder"; collect=$2; shift 2 ;;
    --resume) (($# > 1)) || usage_error "--resume takes a parts folder"; resume=$2; shift 2 ;;
    --json) merge_args+=("$1"); shift ;;
    --color | --html) (($# > 1)) || usage_error "$1 takes a value"; merge_args+=("$1" "$2"); shift 2 ;;
    --color=* | --html=*) merge_args+=("$1"); shift ;;
    -j | --jobs) (($# > 1)) || usage_error "$1 takes a number"; jobs=$2; shift 2 ;;
    --jobs=*) jobs=${1#*=}; shift ;;
    -j*) jobs=${1#-j}; shift ;;
    --ml) (($# > 1)) || usage_error "--ml takes MB"; memory_limit=$2; task_args+=("$1" "$2"); shift 2 ;;
    --ml=*) memory_limit=${1#*=}; task_args+=("$1"); shift ;;
    --cache) (($# > 1)) || usage_error "--cache takes a folder"; cache_given=$2; shift 2 ;;
    --cache=*) cache_given=${1#*=}; shift ;;
    run | stress) if [ -z "$command" ]; then command=$1; else task_args+=("$1"); fi; shift ;;
    *) task_args+=("$1"); shift ;;
  esac
done
command=${command:-run}
[[ $jobs =~ ^[1-9][0-9]*$ ]] || usage_error "-j takes a positive number"
[ -z "$memory_limit" ] || [[ $memory_limit =~ ^[1-9][0-9]*$ ]] || usage_error "--ml takes a whole number of MB here"
[ -z "$shards" ] || [[ $shards =~ ^[1-9][0-9]*$ ]] || usage_error "--shards takes a positive number"
[ -z "$throttle" ] || [[ $throttle =~ ^[1-9][0-9]*$ ]] || usage_error "--throttle takes a positive number"
[ -z "$signal" ] || [[ $signal =~ ^[1-9][0-9]*$ ]] || usage_error "--signal takes a positive number of seconds"
for o in "${sbatch_options[@]}"; do
  # The options are recorded as #SBATCH lines of the task script, one word each.
  [[ $o =~ [[:space:]] ]] && usage_error "an sbatch option holds white space, which task.sh cannot record: '$o'"
done
if [ -n "$resume" ] || [ -n "$collect" ]; then
  [ -z "$resume" ] || [ -z "$collect" ] || usage_error "--resume and --collect exclude each other"
  [ "$mode" = submit ] || usage_error "--resume and --collect take no --submit-only or --dry-run"
  [ -z "$shards$throttle$parts$signal$cache_given" ] && ((${#task_args[@]} == 0)) && [ -z "$memory_limit" ] ||
    usage_error "--resume and --collect take the run's options from the folder (only --time, --mem, --partition and sbatch options may be given)"
  [ -z "$collect" ] || ((${#sbatch_options[@]} == 0)) || usage_error "--collect submits nothing: no sbatch options"
fi
poll=${CROSSCHECK_SLURM_POLL:-10}
[[ $poll =~ ^[1-9][0-9]*$ ]] || usage_error "CROSSCHECK_SLURM_POLL takes a whole number of seconds"

# A word that names an existing path relative to here, made absolute: the
# tasks run it from their own node. Option values (--problems=x) too.
absolute_word() {
  local word=$1 prefix="" value
  if [[ $word == --*=* ]]; then prefix=${word%%=*}=; word=${word#*=}; fi
  value=$word
  if [[ $word == */* || $word == . || $word == .. ]] && [[ $word != /* ]] && [ -e "$word" ]; then
    if [ -d "$word" ]; then value=$(cd "$word" && pwd)
    else value=$(cd "$(dirname "$word")" && pwd)/$(basename "$word"); fi
  fi
  printf '%s%s' "$prefix" "$value"
}

# --- crosscheck ---------------------------------------------------------------
find_crosscheck() {
  if [ -n "${CROSSCHECK:-}" ]; then
    [ -x "$CROSSCHECK" ] || fail 11 "no crosscheck at \$CROSSCHECK ($CROSSCHECK)"
    return 0
  fi
  if [ -w "$root" ] && [ -e "$root/CMakeLists.txt" ]; then
    "$root/scripts/build-kit.sh" || fail 7 "cannot build crosscheck in $root"
    CROSSCHECK=$root/build/bin/crosscheck
  elif [ -x "$root/build/bin/crosscheck" ]; then
    CROSSCHECK=$root/build/bin/crosscheck
  elif command -v crosscheck >/dev/null 2>&1; then
    CROSSCHECK=$(command -v crosscheck)
  else
    fail 11 "no crosscheck: $root cannot be written and holds no build/bin/crosscheck, and none is on PATH; set CROSSCHECK=/path/to/bin/crosscheck"
  fi
}

# --- the cluster --------------------------------------------------------------
local_dir=${CROSSCHECK_SLURM_DIR:-/tmp/crosscheck-slurm-$(id -u)}
if [ -z "${SLURM_CONF:-}" ] && [ ! -e /etc/slurm/slurm.conf ] && [ -e "$local_dir/slurm.conf" ]; then
  export SLURM_CONF=$local_dir/slurm.conf
fi

check_controller() {
  command -v sbatch >/dev/null || fail 5 "no sbatch: install slurm-wlm (scripts/install-deps.sh)"
  # Slurm's clients retry a configuration they cannot read for a minute.
  if [ -n "${SLURM_CONF:-}" ] && [ ! -r "$SLURM_CONF" ]; then
    fail 10 "the Slurm configuration SLURM_CONF=$SLURM_CONF cannot be read"
  fi
  local answer
  answer=$(timeout 60 scontrol ping 2>&1) || true
  [[ $answer == *UP* ]] ||
    fail 10 "the Slurm controller does not answer (scontrol ping: $(echo "$answer" | head -n1))"
}

# MaxArraySize of the cluster.
max_array_size() {
  local config value
  config=$(timeout 60 scontrol show config 2>/dev/null) || fail 10 "the Slurm controller does not answer (scontrol show config)"
  value=$(sed -n 's/^MaxArraySize *= *//p' <<<"$config" | tr -dc 0-9)
  echo "${value:-1001}"
}

# "CPUS MAXTIME" of the partition asked for, or of the default one.
partition_figures() {
  local wanted="" o line
  for o in "${sbatch_options[@]}"; do [[ $o == --partition=* || $o == -p* ]] && wanted=${o#--partition=}; done
  line=$(timeout 60 sinfo -h -o '%P %C %l' 2>/dev/null) || fail 10 "the Slurm controller does not answer (sinfo)"
  if [ -n "$wanted" ]; then line=$(awk -v p="$wanted" '{ n = $1; sub(/\*$/, "", n) } n == p' <<<"$line" | head -n1)
  else line=$(awk '$1 ~ /\*$/' <<<"$line" | head -n1); fi
  # %C is allocated/idle/other/total CPUs; %l the time limit.
  awk '{ split($2, c, "/"); print (c[4] ? c[4] : 1), $3 }' <<<"${line:-x 0/0/0/1 infinite}"
}

# Slurm's [days-]hours:minutes:seconds (or minutes) as minutes; "" for infinite.
slurm_minutes() {
  local t=$1 days=0 h=0 m=0 s=0
  [[ $t == infinite || $t == UNLIMITED || -z $t ]] && return 0
  if [[ $t == *-* ]]; then days=${t%%-*}; t=${t#*-}; fi
  IFS=: read -r -a f <<<"$t"
  case ${#f[@]} in
    1) if [ "$days" != 0 ]; then h=${f[0]}; else m=${f[0]}; fi ;;
    2) if [ "$days" != 0 ]; then h=${f[0]}; m=${f[1]}; else m=${f[0]}; s=${f[1]}; fi ;;
    *) h=${f[0]}; m=${f[1]}; s=${f[2]} ;;
  esac
  echo $(((10#$days * 24 + 10#$h) * 60 + 10#$m + (10#$s > 0 ? 1 : 0)))
}

# --- the parts folder ---------------------------------------------------------
made_parts=0 temporary_parts=0
# A folder we made goes again when nothing was submitted into it.
drop_parts() { ((made_parts == 0)) || rm -rf "$parts"; }

make_parts_folder() {
  if [ -z "$parts" ]; then
    parts=$(mktemp -d "$PWD/crosscheck-parts.XXXXXX" 2>/dev/null) || fail 6 "cannot make a parts folder in $PWD"
    made_parts=1 temporary_parts=1
  elif [ ! -e "$parts" ]; then
    mkdir -p -m 700 "$parts" 2>/dev/null || fail 6 "cannot make the parts folder $parts"
    made_parts=1
  fi
  enter_parts_folder
}

enter_parts_folder() {
  parts=$(cd "$parts" 2>/dev/null && pwd) || fail 6 "cannot enter the parts folder $parts"
  [ -d "$parts" ] && [ -w "$parts" ] && [ -x "$parts" ] || fail 6 "cannot write in the parts folder $parts"
  if [ "$(stat -c %a "$parts")" != 700 ] && ((made_parts == 0)); then
    say "warning: the parts folder $parts is open to others (mode $(stat -c %a "$parts")); its logs are not"
  fi
  lock_parts_folder
}

# One run at a time per folder: a lock while this script uses it, and the
# jobs a --submit-only left there while they are queued or running.
lock_parts_folder() {
  exec 9>>"$parts/.lock" || fail 6 "cannot write in the parts folder $parts"
  flock -n 9 || fail 9 "the parts folder $parts is in use by another run (its lock $parts/.lock is held)"
  local recorded
  if [ -s "$parts/JOBS" ] && [ "$mode" != collect ]; then
    recorded=$(tr '\n' , <"$parts/JOBS")
    if [ -n "$(squeue -h -j "${recorded%,}" -o %i 2>/dev/null)" ]; then
      fail 9 "the parts folder $parts is in use by jobs ${recorded%,} still queued or running"
    fi
  fi
}

# --- submitting ---------------------------------------------------------------
# Submits; prints the job id. Warnings of sbatch (or of a site's job_submit
# plugin) are shown and do not count as failure: only sbatch's status does.
submit() {
  local out err status=0
  err=$(mktemp "$parts/.sbatch.XXXXXX") || fail 6 "cannot write in the parts folder $parts"
  out=$(sbatch --parsable "$@" 2>"$err") || status=$?
  sed 's/^/slurm-crosscheck: sbatch: /' "$err" >&2 || true
  rm -f "$err"
  out=${out%%;*}
  if ((status != 0)) || ! [[ $out =~ ^[0-9]+$ ]]; then
    return 1
  fi
  echo "$out"
}

job=""
merge_line=""
on_signal() {
  local name=$1 number=$2
  trap - INT TERM HUP
  if [ "$name" = HUP ] && [ -n "$job" ]; then
    echo "$merge_line" >"$parts/MERGE" 2>/dev/null || true
    echo "slurm-crosscheck: hung up; job $job runs on. When it is done: $merge_line" >&2 || true
  else
    [ -z "$job" ] || scancel "$job" 2>/dev/null || true
    echo "slurm-crosscheck: interrupted${job:+; job $job cancelled}" >&2
    [ -n "$job" ] || drop_parts
  fi
  exit $((128 + number))
}

# --- waiting ------------------------------------------------------------------
# Reasons for which Slurm will never start a pending job as it stands.
never_reasons='^(PartitionTimeLimit|PartitionNodeLimit|BadConstraints|InvalidAccount|InvalidQOS|DependencyNeverSatisfied|QOSMax[A-Za-z]*PerJob[A-Za-z]*|AssocMax[A-Za-z]*PerJob[A-Za-z]*|AccountNotAllowed|QOSNotAllowed)$'

# A part is finished unless its shard was stopped (by --signal, say) first.
finished_part() { [ -s "$1" ] && ! grep -q '"stopped":true' "$1" 2>/dev/null; }

every_part_there() {
  local k
  for ((k = 1; k <= shards; k++)); do finished_part "$parts/part-$k.json" || return 1; done
}

# Waits until no task of the jobs is queued or running, or every part is
# there (a task on a lost node may stay COMPLETING long after its part was
# written). Says the array's states and pending reasons as they change;
# gives up when Slurm says the job cannot run.
wait_for() {
  local jobs=$1 unanswered=0 left summary shown="" reason held
  while :; do
    every_part_there && return 0
    if left=$(squeue -h -j "$jobs" -t PENDING,RUNNING,SUSPENDED,CONFIGURING,COMPLETING,REQUEUED,RESIZING \
      -o '%i %T %r' 2>"$parts/.squeue.err"); then
      unanswered=0
      [ -z "$left" ] && break
      summary=$(awk '{ s = $2; if ($2 == "PENDING") s = s " (" $3 ")"; n[s]++ }
                     END { for (s in n) printf "%s%d %s", (k++ ? ", " : ""), n[s], s }' <<<"$left")
      if [ "$summary" != "$shown" ]; then say "job $jobs: $summary"; shown=$summary; fi
      reason=$(awk '$2 == "PENDING" { print $3 }' <<<"$left" | grep -E "$never_reasons" | head -n1 || true)
      if [ -n "$reason" ]; then
        scancel "$jobs" 2>/dev/null || true
        fail 8 "job $jobs cannot start ($reason: see scontrol show job $jobs); cancelled. Change the options (--time, --mem, --partition) and submit again"
      fi
      held=$(awk '$2 == "PENDING" && $3 ~ /^JobHeld/ { print $3 }' <<<"$left" | head -n1)
      if [ -n "$held" ] && [ "$(awk '$2 != "PENDING" || $3 !~ /^JobHeld/' <<<"$left")" = "" ]; then
        echo "$merge_line" >"$parts/MERGE" 2>/dev/null || true
        fail 8 "job $jobs is held ($held); left queued: release it (scontrol release $jobs), then: $0 --collect $parts"
      fi
    elif grep -qi "invalid job id" "$parts/.squeue.err"; then
      break
    elif ((++unanswered * poll >= 300)); then
      fail 10 "squeue has not answered for 5 minutes; job $jobs left as it is (later: $0 --collect $parts)"
    fi
    sleep "$poll" &
    wait $! || true
  done
  rm -f "$parts/.squeue.err"
}

# The Slurm state and exit code of one task: sacct where there is
# accounting, else what the controller still remembers.
task_state() {
  local id=$1 line
  line=$(sacct -n -P -X -j "$id" -o State,ExitCode 2>/dev/null | head -n1 || true)
  if [ -n "$line" ]; then echo "state ${line%|*}, exit code ${line#*|}"; return; fi
  line=$(scontrol -o show job "$id" 2>/dev/null | head -n1 || true)
  if [ -n "$line" ]; then
    sed -E 's/.*JobState=([^ ]*).*ExitCode=([^ ]*).*/state \1, exit code \2/' <<<"$line"
    return
  fi
  echo "state unknown (no accounting, and the controller no longer knows it)"
}

# Names every shard without a part; true when there is none.
check_parts() {
  local k failed=0 log id
  for ((k = 1; k <= shards; k++)); do
    finished_part "$parts/part-$k.json" && continue
    id=$(job_of_shard "$k")
    log=$parts/slurm-${id}_$k.log
    if [ -z "$id" ]; then
      say "shard $k/$shards has no part and was not submitted"
    elif [ ! -e "$log" ]; then
      say "task ${id}_$k (shard $k/$shards) failed or was cancelled ($(task_state "${id}_$k")); no log at $log: the parts folder is not shared with its node, or cannot be written there"
    elif [ -s "$parts/part-$k.json" ]; then
      say "task ${id}_$k (shard $k/$shards) was stopped before it finished ($(task_state "${id}_$k")); its part keeps the tests it finished: $0 --resume $parts runs the rest (with more --time); log: $log"
    elif grep -q "DUE TO TIME LIMIT\|crosscheck: interrupted" "$log" 2>/dev/null; then
      say "task ${id}_$k (shard $k/$shards) was stopped before it finished anything ($(task_state "${id}_$k")); give it more --time and --resume $parts; log: $log"
    else
      say "task ${id}_$k (shard $k/$shards) failed or was cancelled ($(task_state "${id}_$k")); log: $log"
      tail -n 5 "$log" 2>/dev/null | sed 's/^/    /' >&2 || true
    fi
    failed=1
  done
  return $failed
}

# The latest job that ran shard k, from DIR/JOBS ("JOB SHARDS" lines).
job_of_shard() {
  local k=$1 id list found=""
  while read -r id list; do
    [ -n "$id" ] || continue
    if [ -z "$list" ] || [[ ,$list, == *,$k,* ]]; then found=$id; fi
  done <"$parts/JOBS"
  echo "$found"
}

merge_and_report() {
  if ! check_parts; then
    say "no report: not every shard finished (parts in $parts; resubmit the others: $0 --resume $parts)"
    exit 3
  fi
  local status=0
  "$CROSSCHECK" merge "${merge_args[@]}" "$parts"/part-*.json || status=$?
  if ((temporary_parts)) && ((status != 2)); then rm -rf "$parts"; fi
  exit $status
}

# --- collect and resume: a folder made before -----------------------------------
read_folder() {
  parts=$1
  [ -f "$parts/task.sh" ] && [ -f "$parts/SHARDS" ] || fail 4 "$parts is not a parts folder of this script (no task.sh and SHARDS)"
  enter_parts_folder
  shards=$(tr -dc 0-9 <"$parts/SHARDS")
  [[ $shards =~ ^[1-9][0-9]*$ ]] || fail 4 "$parts/SHARDS holds no shard count"
  CROSSCHECK=$(sed -n 's/^# crosscheck: //p' "$parts/task.sh")
  [ -x "$CROSSCHECK" ] || fail 11 "no crosscheck at $CROSSCHECK (recorded in $parts/task.sh)"
  mapfile -t merge_args < <(sed -n 's/^# merge: //p' "$parts/task.sh")
  merge_line=$(printf '%q ' "$CROSSCHECK" merge "${merge_args[@]}")"$(printf '%q' "$parts")/part-*.json"
}

if [ -n "$collect" ]; then
  mode=collect
  check_controller
  read_folder "$collect"
  [ -s "$parts/JOBS" ] || fail 4 "$parts records no jobs (JOBS)"
  jobs_list=$(awk '{ print $1 }' "$parts/JOBS" | paste -sd,) || exit $?
  job=$jobs_list
  trap 'on_signal INT 2' INT
  trap 'on_signal TERM 15' TERM
  trap 'on_signal HUP 1' HUP
  wait_for "$jobs_list"
  merge_and_report
fi

if [ -n "$resume" ]; then
  check_controller
  read_folder "$resume"
  missing=()
  # A stopped shard's part stays: its task runs only the tests it lacks.
  for ((k = 1; k <= shards; k++)); do finished_part "$parts/part-$k.json" || missing+=("$k"); done
  if ((${#missing[@]} == 0)); then say "every shard of $parts has its part"; merge_and_report; fi
  list=$(IFS=,; echo "${missing[*]}")
  trap 'on_signal INT 2' INT
  trap 'on_signal TERM 15' TERM
  trap 'on_signal HUP 1' HUP
  job=$(submit --array="$list" "${sbatch_options[@]}" "$parts/task.sh") || fail 5 "sbatch did not submit the shards $list"
  echo "$job $list" >>"$parts/JOBS"
  say "submitted job $job: shards $list of $shards"
  wait_for "$job"
  merge_and_report
fi

# --- a new run ----------------------------------------------------------------
find_crosscheck
# Relative paths are resolved here, and the tasks start here too.
for i in "${!task_args[@]}"; do task_args[i]=$(absolute_word "${task_args[i]}"); done
for i in "${!merge_args[@]}"; do merge_args[i]=$(absolute_word "${merge_args[i]}"); done
task_args=(-j "$jobs" "${task_args[@]}")
check_controller
max_array=$(max_array_size) || exit $?
figures=$(partition_figures) || exit $?
read -r partition_cpus partition_time <<<"$figures"
make_parts_folder

# The build cache must be one the tasks see: the default one (in HOME) is
# used when it is on the parts folder's filesystem, else one in the folder.
default_cache() {
  if [ -n "${XDG_CACHE_HOME:-}" ] && [[ $XDG_CACHE_HOME == /* ]]; then echo "$XDG_CACHE_HOME/crosscheck/builds"
  elif [ -n "${HOME:-}" ]; then echo "$HOME/.cache/crosscheck/builds"; fi
}
existing_above() {
  local d=$1
  while [ ! -e "$d" ] && [ "$d" != / ]; do d=$(dirname "$d"); done
  echo "$d"
}
same_filesystem() { [ "$(stat -c %d "$(existing_above "$1")")" = "$(stat -c %d "$2")" ]; }
if [ -n "$cache_given" ]; then
  cache=$(absolute_word "$cache_given")
  [[ $cache == /* ]] || cache=$PWD/$cache
  same_filesystem "$cache" "$parts" ||
    say "warning: the build cache $cache is on another filesystem than the parts folder: the tasks must see it at the same path"
else
  cache=$(default_cache)
  if [ -z "$cache" ] || ! same_filesystem "$cache" "$parts"; then
    say "the build cache ${cache:-(none: no HOME)} is not on the parts folder's filesystem, which the nodes see: building into $parts/cache (give --cache to choose)"
    cache=$parts/cache
  fi
fi
task_args+=(--cache "$cache")

# Everything that can be checked here is, before the queue: crosscheck's
# arguments, the problems and the shard plan.
plan_of() {
  "$CROSSCHECK" "$command" "${task_args[@]}" --plan "$1" 2>"$parts/plan.err" >"$parts/plan" && return 0
  cat "$parts/plan.err" >&2
  drop_parts
  fail 2 "crosscheck refused the run (above); nothing submitted"
}
plan_value() { awk -v k="$1" '$1 == k { print $2 }' "$parts/plan"; }

# Every source built here, once, for all tasks. A program that cannot be
# built is not fatal: the merged report shows it, as `run` would.
build_status=0
if [ "$command" = run ]; then
  "$CROSSCHECK" build "${task_args[@]}" >/dev/null 2>"$parts/build.err" || build_status=$?
else
  "$CROSSCHECK" stress "${task_args[@]}" --build-only >/dev/null 2>"$parts/build.err" || build_status=$?
fi
if ((build_status != 0 && build_status != 2)); then
  cat "$parts/build.err" >&2
  drop_parts
  fail 7 "the build failed (exit $build_status); nothing submitted"
fi
rm -f "$parts/build.err"

if [ -z "$shards" ]; then
  # One shard per 10 tests, at most one per -j CPUs of the partition: the
  # count follows the work and the cluster's size, not the queue's moment.
  plan_of 1
  tests=$(plan_value tests)
  shards=$(((${tests:-1} + 9) / 10))
  most=$((partition_cpus / jobs))
  ((most >= 1)) || most=1
  ((shards <= most)) || shards=$most
  ((shards >= 1)) || shards=1
fi
if ((shards > max_array - 1)); then
  say "$shards shards capped at $((max_array - 1)) (MaxArraySize $max_array)"
  shards=$((max_array - 1))
fi
plan_of "$shards"

if ((mem_given == 0)); then
  limit=${memory_limit:-$(plan_value memory_limit)}
  sbatch_options=("--mem=$((jobs * ${limit:-1024} + 256))M" "${sbatch_options[@]}")
fi
if [ -z "$time_given" ]; then
  # The largest shard's worst case (every run at its time limit) over its
  # CPUs, and five minutes for starting and writing; within MaxTime.
  worst=$(plan_value largest_shard_seconds)
  minutes=$(((${worst:-0} / jobs + 300 + 59) / 60))
  max_minutes=$(slurm_minutes "$partition_time")
  if [ -n "$max_minutes" ] && ((minutes > max_minutes)); then
    say "a task's derived time limit of $minutes minutes capped at the partition's $partition_time"
    minutes=$max_minutes
  fi
  sbatch_options=("--time=$minutes" "${sbatch_options[@]}")
fi
[ -z "$signal" ] || sbatch_options+=("--signal=B:TERM@$signal")
sbatch_options=("--cpus-per-task=$jobs" "${sbatch_options[@]}")

rm -f "$parts"/part-*.json "$parts"/MERGE "$parts"/JOBS "$parts"/report.txt
echo "$shards" >"$parts/SHARDS"
merge_line=$(printf '%q ' "$CROSSCHECK" merge "${merge_args[@]}")"$(printf '%q' "$parts")/part-*.json"

# The task: its shard of the run, written to part-K.json; exit 0 only then.
# Its #SBATCH lines are the run's options, for --resume.
task=$parts/task.sh
{
  # bash by its path: a task's PATH may hold next to nothing.
  echo '#!/bin/bash'
  echo "#SBATCH --job-name=crosscheck"
  printf '#SBATCH --output=%s\n' "$parts/slurm-%A_%a.log"
  printf '#SBATCH --chdir=%s\n' "$PWD"
  printf '#SBATCH %s\n' "${sbatch_options[@]}"
  printf '# crosscheck: %s\n' "$CROSSCHECK"
  for a in "${merge_args[@]}"; do printf '# merge: %s\n' "$a"; done
  echo 'umask 077'
  printf 'exec %q %q' "$CROSSCHECK" "$command"
  printf ' %q' "${task_args[@]}"
  printf ' --shard "$SLURM_ARRAY_TASK_ID/%d" --part %q/part-"$SLURM_ARRAY_TASK_ID".json\n' "$shards" "$parts"
} >"$task" 2>/dev/null && chmod 700 "$task" || { drop_parts; fail 6 "cannot write $task"; }
[[ $PWD != *[[:space:]]* && $parts != *[[:space:]]* ]] ||
  { drop_parts; fail 4 "the current folder and the parts folder must hold no white space (#SBATCH lines cannot)"; }

if [ "$mode" = dry-run ]; then
  cat "$task"
  say "dry run: $shards shards; nothing submitted"
  rm -rf "$parts"
  exit 0
fi

trap 'on_signal INT 2' INT
trap 'on_signal TERM 15' TERM
trap 'on_signal HUP 1' HUP

array="1-$shards${throttle:+%$throttle}"
if ! job=$(submit --array="$array" "$task"); then
  job=""
  drop_parts
  fail 5 "sbatch did not submit the job array"
fi
echo "$job" >"$parts/JOBS"
say "submitted job $job: $shards shards, parts in $parts"

if [ "$mode" = submit-only ]; then
  {
    echo '#!/bin/bash'
    echo "#SBATCH --job-name=crosscheck-merge"
    printf '#SBATCH --output=%s\n' "$parts/merge-%j.log"
    printf '#SBATCH --chdir=%s\n' "$PWD"
    echo 'umask 077'
    printf '%s >%q\n' "$merge_line" "$parts/report.txt"
  } >"$parts/merge.sh" && chmod 700 "$parts/merge.sh" || fail 6 "cannot write $parts/merge.sh"
  echo "$merge_line" >"$parts/MERGE"
  if ! merge_job=$(submit --dependency=afterok:"$job" --kill-on-invalid-dep=yes "$parts/merge.sh"); then
    fail 5 "sbatch did not submit the merge job (the array $job runs on; later: $0 --collect $parts)"
  fi
  echo "array job $job"
  echo "merge job $merge_job (report: $parts/report.txt)"
  echo "later: $0 --collect $parts"
  exit 0
fi

wait_for "$job"
merge_and_report
