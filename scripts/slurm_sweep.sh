#!/usr/bin/env bash
# A sweep run as a Slurm job array on a private single-node Slurm, merged, and
# compared byte for byte with the same sweep in one process.
#
# Starts munged, slurmctld and slurmd in the foreground with their own
# configuration, state and sockets in a temporary folder (nothing of the
# system's is used or changed), submits the script that `vedron sweep --plan
# --slurm` writes with `sbatch --wait`, merges the points' files, and ends the
# three daemons by their process ids. Exit 0: the merged CSV and JSON are
# those of the one-process sweep; 77: Slurm or munge is not installed or will
# not start here (said why); 1: a difference or a failed point.
#
# Usage: scripts/slurm_sweep.sh [VEDRON]   (default build/release/vedron, else build/asan/vedron)
set -uo pipefail
cd "$(dirname "$0")/.."
vedron="${1:-}"
if [[ -z $vedron ]]; then
  for v in build/release/vedron build/asan/vedron; do [[ -x $v ]] && { vedron=$v; break; }; done
fi
[[ -x $vedron ]] || { echo "no vedron built (give its path)" >&2; exit 2; }
vedron=$(realpath "$vedron")
for tool in munged slurmctld slurmd sbatch sinfo; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (Debian: slurm-wlm, munge)" >&2; exit 77; }
done

work=$(mktemp -d /tmp/vedron-slurm.XXXXXX)
chmod 755 "$work"
pids=()
finish() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$p" 2>/dev/null
  done
  rm -rf "$work"
}
trap finish EXIT
skip() { echo "skipped: $1" >&2; for f in "$work"/*.log; do [[ -s $f ]] && { echo "--- $f" >&2; tail -5 "$f" >&2; }; done; exit 77; }

# munge: a key of its own, its socket in the folder.
mkdir -p "$work/munge" "$work/state" "$work/spool"
chmod 700 "$work/munge"
dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$work/munge/munge.key"
socket="$work/munge/munge.socket"
munged --foreground --force --key-file="$work/munge/munge.key" --socket="$socket" \
  --pid-file="$work/munge/munged.pid" --log-file="$work/munged.log" --seed-file="$work/munge/seed" \
  2>>"$work/munged.log" &
pids+=($!)
for _ in $(seq 50); do [[ -S $socket ]] && break; sleep 0.1; done
[[ -S $socket ]] || skip "munged did not start"

# Free ports for the controller and the node.
port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
host=$(hostname -s)
cpus=$(nproc)
cat >"$work/slurm.conf" <<CONF
ClusterName=vedron
SlurmctldHost=$host
SlurmctldPort=$(port)
SlurmdPort=$(port)
SlurmUser=$(id -un)
SlurmdUser=$(id -un)
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
ReturnToService=2
SchedulerType=sched/builtin
NodeName=$host CPUs=$cpus State=UNKNOWN
PartitionName=vedron Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$work/slurm.conf"
slurmctld -D -i -f "$SLURM_CONF" >>"$work/slurmctld.log" 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" -N "$host" >>"$work/slurmd.log" 2>&1 &
pids+=($!)
ready=
for _ in $(seq 100); do
  state=$(sinfo -h -o %t 2>/dev/null | head -1)
  [[ $state == idle* ]] && { ready=1; break; }
  sleep 0.2
done
[[ -n $ready ]] || skip "the private Slurm did not come up (node state '${state:-none}')"
echo "a private Slurm: $(sinfo -h -o '%P %D nodes, %c CPUs, %t')"
# A job of nothing first: a Slurm that comes up but cannot run a job here
# (no permission to start one, a missing kernel feature) is this machine's
# limit, not the sweep's fault.
mkdir "$work/probe"
(cd "$work/probe" && timeout 60 sbatch --wait --quiet --output=probe.log --wrap true) ||
  skip "the private Slurm came up but ran no job: $(tail -n 2 "$work/slurmd.log" | tr '\n' ' ')"

# The sweep: a few points with errors at every one, over two channels.
sweep=(--prbs 9 --baud 1200 --carrier 1800 --ebn0 6:10:2 --channel awgn,good --errors 20 --max-bits 40000 --seed 11)
(cd "$work" && "$vedron" sweep "${sweep[@]}" --output one >/dev/null) || { echo "the sweep in one process failed" >&2; exit 1; }
mkdir "$work/points"
"$vedron" sweep "${sweep[@]}" --output one --plan --slurm >"$work/points/sweep.sbatch" ||
  { echo "--plan --slurm failed" >&2; exit 1; }
started=$(date +%s.%N)
(cd "$work/points" && timeout 240 sbatch --wait --quiet sweep.sbatch) || {
  echo "the job array failed:" >&2
  tail -n 3 "$work"/points/point-*.log >&2
  exit 1
}
took=$(echo "$(date +%s.%N) - $started" | bc)
jobs=$(ls "$work"/points/point-*.json | wc -l)
echo "the job array ran $jobs points in $(printf %.1f "$took") s"
(cd "$work" && "$vedron" sweep --merge points --output merged >/dev/null) || { echo "the merge failed" >&2; exit 1; }
status=0
for f in csv json; do
  if cmp -s "$work/one.$f" "$work/merged.$f"; then
    echo "merged.$f = one.$f, byte for byte"
  else
    echo "merged.$f differs from the one-process sweep's:" >&2
    diff "$work/one.$f" "$work/merged.$f" >&2
    status=1
  fi
done
exit $status
