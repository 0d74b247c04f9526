#!/usr/bin/env bash
# Runs `crosscheck run` (or `crosscheck stress`) on a Slurm cluster as one job
# array, a shard per task, waits for it, merges the parts and prints the
# merged report, with the exit status `crosscheck` would have had:
#
#   scripts/slurm-crosscheck.sh [--shards N] [--partition P] [--time T] [--mem M]
#       [--parts DIR] [run|stress] [CROSSCHECK ARGS...]
#
# --shards N      tasks in the array (default: the idle CPUs of the cluster,
#                 or of the partition, as sinfo counts them)
# --partition, --time, --mem    passed to sbatch, per task
# --parts DIR     folder for the part files and the tasks' logs (default: a
#                 fresh crosscheck-parts.XXXXXX in the current folder, removed
#                 after a successful merge)
#
# The other arguments go to `crosscheck run` (default) or `crosscheck
# stress`, as for scripts/main.sh; --json, --color and --html take effect in
# the merge. Each task runs with -j 1 unless a -j is given. crosscheck is
# $CROSSCHECK (default: build/bin/crosscheck of this tree, built first like
# scripts/main.sh does). crosscheck, the programs, the problems and the part
# folder must be on storage every node sees at the same path.
#
# A task that fails or is cancelled (no part file) is named with its log, and
# the script exits 3 without printing a report. Without SLURM_CONF and without
# /etc/slurm/slurm.conf, the cluster of scripts/slurm-local.sh is used.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

die() {
  echo "slurm-crosscheck: $*" >&2
  exit 2
}

shards="" parts="" command=""
sbatch_options=() task_args=() merge_args=() jobs_given=0
while (($#)); do
  case "$1" in
    --shards) shards=${2:?--shards takes a number}; shift 2 ;;
    --shards=*) shards=${1#*=}; shift ;;
    --partition | --time | --mem) sbatch_options+=("$1=${2:?$1 takes a value}"); shift 2 ;;
    --partition=* | --time=* | --mem=*) sbatch_options+=("$1"); shift ;;
    --parts) parts=${2:?--parts takes a folder}; shift 2 ;;
    --parts=*) parts=${1#*=}; shift ;;
    --json) merge_args+=("$1"); shift ;;
    --color | --html) merge_args+=("$1" "${2:?$1 takes a value}"); shift 2 ;;
    --color=* | --html=*) merge_args+=("$1"); shift ;;
    -j | --jobs) jobs_given=1; task_args+=("$1" "${2:?$1 takes a number}"); shift 2 ;;
    -j* | --jobs=*) jobs_given=1; task_args+=("$1"); shift ;;
    run | stress) if [ -z "$command" ]; then command=$1; else task_args+=("$1"); fi; shift ;;
    *) task_args+=("$1"); shift ;;
  esac
done
command=${command:-run}
((jobs_given)) || task_args=(-j 1 "${task_args[@]}")

if [ -z "${SLURM_CONF:-}" ] && [ ! -e /etc/slurm/slurm.conf ] &&
   [ -e "${CROSSCHECK_SLURM_DIR:-/tmp/crosscheck-slurm}/slurm.conf" ]; then
  export SLURM_CONF=${CROSSCHECK_SLURM_DIR:-/tmp/crosscheck-slurm}/slurm.conf
fi
command -v sbatch >/dev/null || die "no sbatch: install slurm-wlm (scripts/install-deps.sh)"

if [ -z "${CROSSCHECK:-}" ]; then
  (cd "$root" && cmake --preset default >/dev/null && cmake --build --preset kit -j "$(nproc)" >/dev/null)
  CROSSCHECK=$root/build/bin/crosscheck
fi
[ -x "$CROSSCHECK" ] || die "no crosscheck at $CROSSCHECK"

if [ -z "$shards" ]; then
  partition=()
  for o in "${sbatch_options[@]}"; do [[ $o == --partition=* ]] && partition=(-p "${o#*=}"); done
  # %C is allocated/idle/other/total CPUs.
  shards=$(sinfo -h "${partition[@]}" -o %C | head -n1 | cut -d/ -f2) || die "sinfo failed"
  [[ $shards =~ ^[0-9]+$ ]] && ((shards > 0)) || shards=1
fi
[[ $shards =~ ^[1-9][0-9]*$ ]] || die "--shards takes a positive number"

keep_parts=1
if [ -z "$parts" ]; then
  parts=$(mktemp -d "$PWD/crosscheck-parts.XXXXXX")
  keep_parts=0
fi
mkdir -p "$parts"
parts=$(cd "$parts" && pwd)
rm -f "$parts"/part-*.json

# The task: its shard of the run, written to part-K.json; exit 0 only then.
task=$parts/task.sh
{
  echo '#!/usr/bin/env bash'
  printf 'exec %q %q' "$CROSSCHECK" "$command"
  printf ' %q' "${task_args[@]}"
  printf ' --shard "$SLURM_ARRAY_TASK_ID/%d" --part %q/part-"$SLURM_ARRAY_TASK_ID".json\n' "$shards" "$parts"
} >"$task"
chmod +x "$task"

job=""
cancel() {
  [ -z "$job" ] || scancel "$job" 2>/dev/null || true
  echo "slurm-crosscheck: interrupted${job:+; job $job cancelled}" >&2
  exit 130
}
trap cancel INT TERM

job_line=$(sbatch --parsable --array="1-$shards" --job-name=crosscheck \
  --output="$parts/slurm-%A_%a.log" "${sbatch_options[@]}" "$task") || true
job=${job_line%%;*}
[[ $job =~ ^[0-9]+$ ]] || die "sbatch did not submit the job array${job_line:+: $job_line}"

# Waits until no task of the array is queued or running. squeue needs no
# accounting storage; a task's success is judged by its part file below.
unanswered=0
while :; do
  if left=$(squeue -h -j "$job" -t PENDING,RUNNING,SUSPENDED,CONFIGURING,COMPLETING -o %i 2>/dev/null); then
    unanswered=0
    [ -z "$left" ] && break
  elif ((++unanswered >= 60)); then
    die "squeue does not answer; job $job left as it is"
  fi
  sleep 1
done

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
((keep_parts)) || ((status == 2)) || rm -rf "$parts"
exit $status
