# A single-node Slurm cluster in a temporary folder, for tests: munged,
# slurmctld and slurmd as root, no systemd, no accounting, on loopback; its
# node in two partitions, main (the default) and other.
# Source it, then:
#   cluster_start            # sets CLUSTER_DIR and exports SLURM_CONF
#   ... sbatch, squeue ...
#   cluster_stop             # cancels, waits for the steps, stops every daemon
# cluster_stop is safe to call more than once and from a trap.

CLUSTER_DIR=""
CLUSTER_NODE=moravel0

cluster_log() { printf 'cluster: %s\n' "$*" >&2; }

# Waits up to $1 tenths of a second for the command after it to succeed.
cluster_wait() {
  local tenths=$1; shift
  local i
  for ((i = 0; i < tenths; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# A process that has ended but not been reaped yet (a zombie) counts as gone.
cluster_pid_alive() {
  [[ -f $1 ]] || return 1
  local state
  state=$(awk '{print $3}' "/proc/$(cat "$1")/stat" 2>/dev/null) || return 1
  [[ -n $state && $state != Z && $state != X ]]
}

cluster_node_idle() { [[ $(sinfo -h -n "$CLUSTER_NODE" -o %t 2>/dev/null) == idle ]]; }

cluster_queue_empty() { [[ -z $(squeue -h -o %i 2>/dev/null) ]] && squeue -h >/dev/null 2>&1; }

# The sockets slurmd keeps for running job steps.
cluster_steps_gone() { ! compgen -G "$CLUSTER_DIR/spool/${CLUSTER_NODE}_*" >/dev/null; }

cluster_start() {
  local cpus=${1:-8}
  # Unix socket paths must stay under 108 bytes: a short folder in /tmp.
  CLUSTER_DIR=$(mktemp -d /tmp/msl.XXXXXX)
  local d=$CLUSTER_DIR
  mkdir -p "$d/state" "$d/spool"
  # Ports of our own, so that two clusters (or a system one) never meet.
  local base=$((20000 + ($$ % 2000) * 2))

  dd if=/dev/urandom of="$d/munge.key" bs=1024 count=1 status=none
  chmod 600 "$d/munge.key"
  munged --force --key-file="$d/munge.key" --socket="$d/munge.sock" --pid-file="$d/munged.pid" \
    --log-file="$d/munged.log" --seed-file="$d/munged.seed" --origin=127.0.0.1 ||
    { cluster_log "munged did not start"; return 1; }

  cat >"$d/slurm.conf" <<CONF
ClusterName=moravel
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$base
SlurmdPort=$((base + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$d/munge.sock
CredType=cred/munge
StateSaveLocation=$d/state
SlurmdSpoolDir=$d/spool
SlurmctldPidFile=$d/slurmctld.pid
SlurmdPidFile=$d/slurmd.pid
SlurmctldLogFile=$d/slurmctld.log
SlurmdLogFile=$d/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/filetxt
JobCompLoc=$d/jobcomp.txt
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SlurmdParameters=config_overrides
ReturnToService=2
MpiDefault=none
MailProg=/bin/true
NodeName=$CLUSTER_NODE NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=main Nodes=$CLUSTER_NODE Default=YES MaxTime=INFINITE State=UP
PartitionName=other Nodes=$CLUSTER_NODE Default=NO MaxTime=INFINITE State=UP
CONF
  export SLURM_CONF=$d/slurm.conf

  slurmctld -f "$SLURM_CONF" || { cluster_log "slurmctld did not start"; return 1; }
  slurmd -f "$SLURM_CONF" -N "$CLUSTER_NODE" || { cluster_log "slurmd did not start"; return 1; }
  cluster_wait 300 cluster_node_idle || { cluster_log "the node did not come up"; cluster_show_logs; return 1; }
}

cluster_show_logs() {
  local log
  for log in "$CLUSTER_DIR"/*.log; do
    [[ -f $log ]] || continue
    echo "--- ${log##*/}" >&2
    tail -n 20 "$log" >&2
  done
}

# Waits until every job has left the queue (at most $1 seconds, default 60).
cluster_wait_idle() { cluster_wait $((${1:-60} * 10)) cluster_queue_empty; }

# The end state (COMPLETED, FAILED, ...) of each finished job or task, "JOBID_TASK STATE" a line.
cluster_job_states() {
  [[ -f $CLUSTER_DIR/jobcomp.txt ]] || return 0
  sed -n 's/^JobId=\([0-9]*\) .*JobState=\([A-Z_]*\) .*/\1 \2/p' "$CLUSTER_DIR/jobcomp.txt"
}

cluster_stop() {
  [[ -n $CLUSTER_DIR && -d $CLUSTER_DIR ]] || return 0
  local d=$CLUSTER_DIR
  if cluster_pid_alive "$d/slurmctld.pid"; then
    scancel --full --quiet --user=root 2>/dev/null || true
    cluster_wait 200 cluster_queue_empty || true
    cluster_wait 200 cluster_steps_gone || true
    scontrol shutdown >/dev/null 2>&1 || true
  fi
  local pidfile
  for pidfile in "$d/slurmd.pid" "$d/slurmctld.pid"; do
    cluster_wait 100 eval "! cluster_pid_alive $pidfile" || { kill -9 "$(cat "$pidfile")" 2>/dev/null || true; }
  done
  if cluster_pid_alive "$d/munged.pid"; then
    kill "$(cat "$d/munged.pid")" 2>/dev/null || true
    cluster_wait 50 eval "! cluster_pid_alive $d/munged.pid" || kill -9 "$(cat "$d/munged.pid")" 2>/dev/null || true
  fi
  CLUSTER_DIR=""
  rm -rf "$d"
}
