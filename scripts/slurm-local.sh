#!/usr/bin/env bash
# A one-node Slurm cluster on this machine, from Debian's packages (slurm-wlm,
# munge), for trying and testing scripts/slurm-crosscheck.sh:
#
#   scripts/slurm-local.sh start     munged, slurmctld and slurmd, then waits
#                                    until sinfo shows the node idle
#   scripts/slurm-local.sh stop      ends exactly the daemons start started
#   scripts/slurm-local.sh status    whether they run, and sinfo
#
# Runs as root. Everything lives in one private folder (mode 700) that start
# makes itself, $CROSSCHECK_SLURM_DIR (default /tmp/crosscheck-slurm-UID, one
# per user): a munge key made afresh at every start, munge's socket,
# slurm.conf, state, logs and pid files. A folder that start did not make
# (no marker file of ours), or that is owned by another user or open to
# group or others, is refused. The ports are $CROSSCHECK_SLURM_PORT and the
# next one (default 16817), bound on 127.0.0.1 only; a port already taken is
# reported before anything starts. The
# node is this machine under `hostname -s`, with the CPUs and memory
# `slurmd -C` finds; one partition, "crosscheck", holds it (MaxTime one day).
# Nothing in /etc is touched, except that a name `hostname -s` that does not
# resolve is added to /etc/hosts, and that line is removed again by stop. A
# folder whose path holds anything but letters, digits and . _ - / is
# refused (slurm.conf cannot quote it).
# Clients use the cluster with SLURM_CONF=$CROSSCHECK_SLURM_DIR/slurm.conf
# (`status` prints it; slurm-crosscheck.sh finds it by itself).
set -euo pipefail

dir=${CROSSCHECK_SLURM_DIR:-/tmp/crosscheck-slurm-$(id -u)}
marker=.crosscheck-slurm-local
port=${CROSSCHECK_SLURM_PORT:-16817}
wait_seconds=${CROSSCHECK_SLURM_WAIT:-60}
conf=$dir/slurm.conf
export SLURM_CONF=$conf

die() {
  echo "slurm-local: $*" >&2
  exit 1
}

# The pid in a pid file when that process is still the named program.
running_pid() {
  local file=$1 program=$2 pid
  [ -r "$file" ] || return 1
  pid=$(head -n1 "$file" 2>/dev/null | tr -dc 0-9)
  [ -n "$pid" ] && [ -r "/proc/$pid/comm" ] || return 1
  [ "$(cat "/proc/$pid/comm")" = "$program" ] || return 1
  echo "$pid"
}

daemons=("munge/munged.pid munged" "slurmctld.pid slurmctld" "slurmd.pid slurmd")

check_prerequisites() {
  [ "$(id -u)" -eq 0 ] || die "must run as root (the daemons run as root here)"
  local p
  for p in munged mungekey slurmctld slurmd sinfo; do
    command -v "$p" >/dev/null 2>&1 || [ -x "/usr/sbin/$p" ] ||
      die "missing $p: install the Debian packages slurm-wlm and munge (scripts/install-deps.sh)"
  done
}

write_conf() {
  local host node
  host=$(hostname -s)
  [ -n "$host" ] || die "hostname -s gives no name"
  # The daemons look their own name up; the node itself is reached at 127.0.0.1.
  if ! getent hosts "$host" >/dev/null; then
    local line="127.0.0.1 $host  # scripts/slurm-local.sh $dir: hostname -s did not resolve"
    # On a line of its own, also after a last line without its newline.
    { [ -z "$(tail -c1 /etc/hosts)" ] || echo; echo "$line"; } >>/etc/hosts || die "hostname -s ($host) does not resolve, and /etc/hosts cannot be extended"
    # stop removes exactly this line again.
    printf '%s\n' "$line" >"$dir/hosts-line"
    echo "slurm-local: added $host to /etc/hosts" >&2
  fi
  # The node as slurmd finds it (CPUs, sockets, cores, threads, memory), so
  # that it is never drained for having less than configured.
  node=$(/usr/sbin/slurmd -C | head -n1 | sed 's/^NodeName=[^ ]* //')
  [ -n "$node" ] || die "slurmd -C describes no node"
  cat >"$conf" <<CONF
ClusterName=crosscheck
SlurmctldHost=$host(127.0.0.1)
CommunicationParameters=NoCtldInAddrAny,NoInAddrAny
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$dir/munge/munge.socket
CryptoType=crypto/munge
MpiDefault=none
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SwitchType=switch/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
MinJobAge=600
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
NodeName=$host NodeAddr=127.0.0.1 $node State=UNKNOWN
PartitionName=crosscheck Nodes=$host Default=YES MaxTime=1-00:00:00 State=UP
CONF
}

start_munge() {
  mkdir -p "$dir/munge"
  chmod 700 "$dir/munge"
  # Never a key found in the folder: only one made here and now.
  rm -f "$dir/munge/munge.key"
  mungekey --create --keyfile="$dir/munge/munge.key" || die "cannot make a munge key"
  chmod 600 "$dir/munge/munge.key"
  munged --force --socket="$dir/munge/munge.socket" --key-file="$dir/munge/munge.key" \
    --pid-file="$dir/munge/munged.pid" --log-file="$dir/munge/munged.log" \
    --seed-file="$dir/munge/munged.seed" ||
    die "munged did not start: $(tail -n3 "$dir/munge/munged.log" 2>/dev/null)"
}

wait_until_idle() {
  local state="" i
  for ((i = 0; i < wait_seconds; i++)); do
    state=$(sinfo -h -N -o %T 2>/dev/null | head -n1 || true)
    [ "$state" = idle ] && return 0
    sleep 1
  done
  echo "slurm-local: the node is not idle after ${wait_seconds}s (state: ${state:-no answer})" >&2
  tail -n5 "$dir/slurmctld.log" "$dir/slurmd.log" >&2 2>/dev/null || true
  return 1
}

# The folder, made by start (mode 700, with our marker) or refused.
own_folder() {
  if mkdir -m 700 "$dir" 2>/dev/null; then
    : >"$dir/$marker" || die "cannot write in $dir"
    return 0
  fi
  [ -d "$dir" ] && [ ! -L "$dir" ] || die "$dir exists and is not a folder of ours"
  [ "$(stat -c %u "$dir")" = "$(id -u)" ] || die "$dir belongs to another user; refused"
  [ "$(stat -c %a "$dir")" = 700 ] || die "$dir is open to group or others (mode $(stat -c %a "$dir")); refused"
  [ -f "$dir/$marker" ] && [ ! -L "$dir/$marker" ] ||
    die "$dir was not made by slurm-local.sh; refused (choose another CROSSCHECK_SLURM_DIR)"
}

# Fails at once when a port of ours is taken.
ports_free() {
  local p
  for p in "$port" "$((port + 1))"; do
    # Something answers there: a listener on 127.0.0.1 or on every address.
    if timeout 2 bash -c "exec 3<>/dev/tcp/127.0.0.1/$p" 2>/dev/null; then
      die "port $p is already in use (set CROSSCHECK_SLURM_PORT)"
    fi
  done
}

start() {
  check_prerequisites
  [[ $dir =~ ^[A-Za-z0-9._/-]+$ ]] ||
    die "$dir holds characters slurm.conf cannot hold (white space, quotes, ...); choose another CROSSCHECK_SLURM_DIR"
  local entry
  own_folder
  for entry in "${daemons[@]}"; do
    set -- $entry
    if running_pid "$dir/$1" "$2" >/dev/null; then die "already running ($2; stop first)"; fi
  done
  ports_free
  mkdir -p "$dir/state" "$dir/spool"
  write_conf
  start_munge
  /usr/sbin/slurmctld -f "$conf" || { stop; die "slurmctld did not start: $(tail -n3 "$dir/slurmctld.log")"; }
  /usr/sbin/slurmd -f "$conf" -N "$(hostname -s)" || { stop; die "slurmd did not start: $(tail -n3 "$dir/slurmd.log")"; }
  wait_until_idle || { stop; exit 1; }
  echo "slurm-local: running in $dir (SLURM_CONF=$conf)"
}

# Ends one daemon by its pid file: TERM, then KILL after 10 s.
stop_one() {
  local file=$1 program=$2 pid i
  pid=$(running_pid "$file" "$program") || { rm -f "$file"; return 0; }
  kill -TERM "$pid" 2>/dev/null || true
  for ((i = 0; i < 100; i++)); do
    [ -d "/proc/$pid" ] || break
    sleep 0.1
  done
  if [ -d "/proc/$pid" ]; then
    kill -KILL "$pid" 2>/dev/null || true
    sleep 0.2
  fi
  rm -f "$file"
}

# Cancels every job of the cluster, so that no slurmstepd outlives slurmd.
cancel_jobs() {
  local i
  running_pid "$dir/slurmctld.pid" slurmctld >/dev/null || return 0
  scancel --full --quiet --user=root --partition=crosscheck 2>/dev/null || true
  for ((i = 0; i < 100; i++)); do
    [ -z "$(squeue -h -o %i 2>/dev/null)" ] && return 0
    sleep 0.1
  done
}

stop() {
  local i
  cancel_jobs
  for ((i = ${#daemons[@]} - 1; i >= 0; i--)); do
    local entry=${daemons[i]}
    stop_one "$dir/${entry%% *}" "${entry##* }"
  done
  remove_hosts_line
}

# The /etc/hosts line start added, removed by its exact text.
remove_hosts_line() {
  [ -f "$dir/hosts-line" ] || return 0
  local line kept
  line=$(cat "$dir/hosts-line")
  kept=$(grep -vxF -- "$line" /etc/hosts || true)
  # Written in place: /etc/hosts may be a bind mount that cannot be replaced.
  printf '%s\n' "$kept" >/etc/hosts || { echo "slurm-local: cannot remove '$line' from /etc/hosts" >&2; return 1; }
  rm -f "$dir/hosts-line"
}

status() {
  local entry pid all=0
  for entry in "${daemons[@]}"; do
    set -- $entry
    if pid=$(running_pid "$dir/$1" "$2"); then echo "$2: running (pid $pid)"
    else echo "$2: not running"; all=1; fi
  done
  if ((all == 0)); then
    echo "SLURM_CONF=$conf"
    sinfo
  fi
  return $all
}

# stop and status act only on a folder start made.
ours() {
  [ -d "$dir" ] || { echo "slurm-local: no cluster in $dir"; exit 0; }
  [ "$(stat -c %u "$dir")" = "$(id -u)" ] && [ -f "$dir/$marker" ] ||
    die "$dir was not made by slurm-local.sh for this user; left alone"
}

case "${1:-}" in
  start) start ;;
  stop) ours; stop ;;
  status) ours; status ;;
  *) echo "usage: $0 start|stop|status" >&2; exit 2 ;;
esac
