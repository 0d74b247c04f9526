#!/usr/bin/env bash
# Runs `crosscheck run` (or `crosscheck stress`) on a Slurm cluster as one job
# array, a shard per task, waits for it, merges the parts and prints the
# merged report, with the exit status `crosscheck` would have had:
#
#   scripts/slurm-crosscheck.sh [--shards N] [--throttle T] [--partition P]
#       [--time T] [--mem M] [--sbatch ARG]... [--parts DIR]
#       [run|stress] [CROSSCHECK ARGS...] [-- SBATCH ARGS...]
#
# --shards N      tasks in the array (default: the idle CPUs of the cluster,
#                 or of the partition, as sinfo counts them), at most
#                 MaxArraySize - 1
# --throttle T    at most T tasks run at once (sbatch --array=1-N%T)
# --partition, --time, --mem    passed to sbatch, per task
# --sbatch ARG    any other sbatch option, as one word (--sbatch --account=x);
#                 every word after `--` is one too
# --parts DIR     folder for the part files and the tasks' logs (default: a
#                 fresh crosscheck-parts.XXXXXX in the current folder, removed
#                 after a successful merge)
#
# The other arguments go to `crosscheck run` (default) or `crosscheck
# stress`, as for scripts/main.sh; --json, --color and --html take effect in
# the merge. Each task runs with -j 1 unless a -j is given, and asks for as
# many CPUs (--cpus-per-task). Unless --mem is given, a task asks for
# -j x the memory limit per run (--ml MB, else 1024 MiB) + 256 MiB for
# crosscheck itself. Every source is built once here (`crosscheck build`)
# before the array is submitted: the nodes need no compiler. crosscheck is
# $CROSSCHECK (default: build/bin/crosscheck of this tree, built first like
# scripts/main.sh does). crosscheck (with its bin/lib), the programs, the
# problems, the build cache and the part folder must be on storage every
# node sees at the same path. squeue is asked every $CROSSCHECK_SLURM_POLL
# seconds (default 10).
#
# Exit status: crosscheck's (0, 1, 2) after a merge; 3 when a task failed or
# was cancelled (no report); 4 for wrong arguments; 5 when the cluster did
# not take the array (sinfo, sbatch, squeue); 6 when the parts folder cannot
# be made or written; 7 when the build failed; 128 + the signal after
# SIGINT or SIGTERM (the array is cancelled) or SIGHUP (the array runs on,
# and the command to merge it later is printed and left in DIR/MERGE).
# Without SLURM_CONF and without /etc/slurm/slurm.conf, the cluster of
# scripts/slurm-local.sh is used.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

fail() {
  local status=$1
  shift
  echo "slurm-crosscheck: $*" >&2
  exit "$status"
}
usage_error() { fail 4 "$* (see --help)"; }

usage() {
  sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
}

shards="" throttle="" parts="" command="" memory_limit=1024
sbatch_options=() task_args=() merge_args=() jobs=1 mem_given=0
while (($#)); do
  case "$1" in
    -h | --help) usage; exit 0 ;;
    --) shift; sbatch_options+=("$@"); break ;;
    --shards) (($# > 1)) || usage_error "--shards takes a number"; shards=$2; shift 2 ;;
    --shards=*) shards=${1#*=}; shift ;;
    --throttle) (($# > 1)) || usage_error "--throttle takes a number"; throttle=$2; shift 2 ;;
    --throttle=*) throttle=${1#*=}; shift ;;
    --sbatch) (($# > 1)) || usage_error "--sbatch takes an option"; sbatch_options+=("$2"); shift 2 ;;
    --sbatch=*) sbatch_options+=("${1#*=}"); shift ;;
    --partition | --time | --mem)
      (($# > 1)) || usage_error "$1 takes a value"
      [ "$1" = --mem ] && mem_given=1
      sbatch_options+=("$1=$2"); shift 2 ;;
    --partition=* | --time=* | --mem=*) [[ $1 == --mem=* ]] && mem_given=1; sbatch_options+=("$1"); shift ;;
    --parts) (($# > 1)) || usage_error "--parts takes a folder"; parts=$2; shift 2 ;;
    --parts=*) parts=${1#*=}; shift ;;
    --json) merge_args+=("$1"); shift ;;
    --color | --html) (($# > 1)) || usage_error "$1 takes a value"; merge_args+=("$1" "$2"); shift 2 ;;
    --color=* | --html=*) merge_args+=("$1"); shift ;;
    -j | --jobs) (($# > 1)) || usage_error "$1 takes a number"; jobs=$2; shift 2 ;;
    --jobs=*) jobs=${1#*=}; shift ;;
    -j*) jobs=${1#-j}; shift ;;
    --ml) (($# > 1)) || usage_error "--ml takes MB"; memory_limit=$2; task_args+=("$1" "$2"); shift 2 ;;
    --ml=*) memory_limit=${1#*=}; task_args+=("$1"); shift ;;
    run | stress) if [ -z "$command" ]; then command=$1; else task_args+=("$1"); fi; shift ;;
    *) task_args+=("$1"); shift ;;
  esac
done
command=${command:-run}
[[ $jobs =~ ^[1-9][0-9]*$ ]] || usage_error "-j takes a positive number"
[[ $memory_limit =~ ^[1-9][0-9]*$ ]] || usage_error "--ml takes a whole number of MB here"
[ -z "$shards" ] || [[ $shards =~ ^[1-9][0-9]*$ ]] || usage_error "--shards takes a positive number"
[ -z "$throttle" ] || [[ $throttle =~ ^[1-9][0-9]*$ ]] || usage_error "--throttle takes a positive number"
task_args=(-j "$jobs" "${task_args[@]}")
sbatch_options+=("--cpus-per-task=$jobs")
((mem_given)) || sbatch_options+=("--mem=$((jobs * memory_limit + 256))M")

local_dir=${CROSSCHECK_SLURM_DIR:-/tmp/crosscheck-slurm-$(id -u)}
if [ -z "${SLURM_CONF:-}" ] && [ ! -e /etc/slurm/slurm.conf ] && [ -e "$local_dir/slurm.conf" ]; then
  export SLURM_CONF=$local_dir/slurm.conf
fi
command -v sbatch >/dev/null || fail 5 "no sbatch: install slurm-wlm (scripts/install-deps.sh)"
poll=${CROSSCHECK_SLURM_POLL:-10}
[[ $poll =~ ^[1-9][0-9]*$ ]] || usage_error "CROSSCHECK_SLURM_POLL takes a whole number of seconds"

if [ -z "${CROSSCHECK:-}" ]; then
  "$root/scripts/build-kit.sh" || fail 7 "cannot build crosscheck in $root"
  CROSSCHECK=$root/build/bin/crosscheck
fi
[ -x "$CROSSCHECK" ] || fail 4 "no crosscheck at $CROSSCHECK"

# Every source built here, once, for all tasks. A program that cannot be
# built or found is not fatal: the merged report shows it, as `run` would.
build_status=0
if [ "$command" = run ]; then
  "$CROSSCHECK" build "${task_args[@]}" >/dev/null 2>"${TMPDIR:-/tmp}/slurm-crosscheck-build.$$" || build_status=$?
else
  "$CROSSCHECK" stress "${task_args[@]}" --build-only >/dev/null 2>"${TMPDIR:-/tmp}/slurm-crosscheck-build.$$" ||
    build_status=$?
fi
if ((build_status != 0 && build_status != 2)); then
  cat "${TMPDIR:-/tmp}/slurm-crosscheck-build.$$" >&2
  rm -f "${TMPDIR:-/tmp}/slurm-crosscheck-build.$$"
  fail 7 "the build failed (exit $build_status); nothing submitted"
fi
rm -f "${TMPDIR:-/tmp}/slurm-crosscheck-build.$$"

# Array indices must stay below the cluster's MaxArraySize.
max_array=$(scontrol show config 2>/dev/null | sed -n 's/^MaxArraySize *= *//p' | tr -dc 0-9)
max_array=${max_array:-1001}
if [ -z "$shards" ]; then
  partition=()
  for o in "${sbatch_options[@]}"; do [[ $o == --partition=* ]] && partition=(-p "${o#*=}"); done
  # %C is allocated/idle/other/total CPUs.
  shards=$(sinfo -h "${partition[@]}" -o %C 2>/dev/null | head -n1 | cut -d/ -f2) || fail 5 "sinfo failed"
  [[ $shards =~ ^[0-9]+$ ]] && ((shards > 0)) || shards=1
  ((shards /= jobs)) || shards=1
fi
if ((shards > max_array - 1)); then
  echo "slurm-crosscheck: $shards shards capped at $((max_array - 1)) (MaxArraySize $max_array)" >&2
  shards=$((max_array - 1))
fi

made_parts=0 temporary_parts=0
if [ -z "$parts" ]; then
  parts=$(mktemp -d "$PWD/crosscheck-parts.XXXXXX" 2>/dev/null) || fail 6 "cannot make a parts folder in $PWD"
  made_parts=1 temporary_parts=1
elif [ ! -e "$parts" ]; then
  mkdir -p "$parts" 2>/dev/null || fail 6 "cannot make the parts folder $parts"
  made_parts=1
fi
parts=$(cd "$parts" && pwd) || fail 6 "cannot enter the parts folder"
# A folder we made goes again when nothing was submitted into it.
drop_parts() { ((made_parts == 0)) || rm -rf "$parts"; }
[ -d "$parts" ] && [ -w "$parts" ] && [ -x "$parts" ] || fail 6 "cannot write in the parts folder $parts"
rm -f "$parts"/part-*.json "$parts"/MERGE

# The task: its shard of the run, written to part-K.json; exit 0 only then.
task=$parts/task.sh
{
  # bash by its path: a task's PATH may hold next to nothing.
  echo '#!/bin/bash'
  printf 'exec %q %q' "$CROSSCHECK" "$command"
  printf ' %q' "${task_args[@]}"
  printf ' --shard "$SLURM_ARRAY_TASK_ID/%d" --part %q/part-"$SLURM_ARRAY_TASK_ID".json\n' "$shards" "$parts"
} >"$task" 2>/dev/null && chmod +x "$task" || { drop_parts; fail 6 "cannot write $task"; }

merge_line=$(printf '%q ' "$CROSSCHECK" merge "${merge_args[@]}")"$(printf '%q' "$parts")/part-*.json"
job=""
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
trap 'on_signal INT 2' INT
trap 'on_signal TERM 15' TERM
trap 'on_signal HUP 1' HUP

array="1-$shards${throttle:+%$throttle}"
job_line=$(sbatch --parsable --array="$array" --job-name=crosscheck \
  --output="$parts/slurm-%A_%a.log" "${sbatch_options[@]}" "$task" 2>&1) || true
job=${job_line%%;*}
if ! [[ $job =~ ^[0-9]+$ ]]; then
  job=""
  drop_parts
  fail 5 "sbatch did not submit the job array${job_line:+: $job_line}"
fi

# Waits until no task of the array is queued or running. squeue needs no
# accounting storage; a task's success is judged by its part file below. A
# job the controller has already purged is done.
unanswered=0
while :; do
  if left=$(squeue -h -j "$job" -t PENDING,RUNNING,SUSPENDED,CONFIGURING,COMPLETING -o %i 2>"$parts/squeue.err"); then
    unanswered=0
    [ -z "$left" ] && break
  elif grep -qi "invalid job id" "$parts/squeue.err"; then
    break
  elif ((++unanswered * poll >= 300)); then
    fail 5 "squeue has not answered for 5 minutes; job $job left as it is (later: $merge_line)"
  fi
  sleep "$poll" &
  wait $! || true
done
rm -f "$parts/squeue.err"

failed=0
for ((k = 1; k <= shards; k++)); do
  if [ ! -s "$parts/part-$k.json" ]; then
    log=$parts/slurm-${job}_$k.log
    echo "slurm-crosscheck: task ${job}_$k (shard $k/$shards) failed or was cancelled; log: $log" >&2
    tail -n 5 "$log" 2>/dev/null | sed 's/^/    /' >&2 || true
    failed=1
  fi
done
if ((failed)); then
  echo "slurm-crosscheck: no report: not every shard finished (parts in $parts)" >&2
  exit 3
fi

status=0
"$CROSSCHECK" merge "${merge_args[@]}" "$parts"/part-*.json || status=$?
if ((temporary_parts)) && ((status != 2)); then rm -rf "$parts"; fi
exit $status
