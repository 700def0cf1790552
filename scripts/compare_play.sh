#!/usr/bin/env bash
# Compares what `vedron play` of the heaviest chain costs with two builds,
# their runs interleaved (A, B, A, B ...) so that both see the same load on a
# shared machine: CPU time of the process per second of sound (percent of one
# core) over SECONDS, after two seconds of start, through a private PulseAudio
# null sink. Prints each run and the median and range of each build.
#
# Usage: scripts/compare_play.sh VEDRON_A VEDRON_B [RUNS (4)] [SECONDS (20)]
set -euo pipefail
cd "$(dirname "$0")/.."
a=$(realpath "$1")
b=$(realpath "$2")
runs=${3:-4}
seconds=${4:-20}
settings=$PWD/session/tests/reference/heaviest_invert.gen
hz=$(getconf CLK_TCK)
source scripts/private_pulse.sh
private_pulse_session compare || { echo "the private PulseAudio daemon did not start" >&2; exit 1; }

# User plus system CPU ticks of a process.
ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
for run in $(seq "$runs"); do
  for build in A B; do
    binary=$a
    [[ $build == B ]] && binary=$b
    "$binary" play --settings "$settings" --seconds $((seconds + 4)) 2>/dev/null & pid=$!
    sleep 2
    t0=$(ticks "$pid"); sleep "$seconds"; t1=$(ticks "$pid")
    wait "$pid"
    awk -v b="$build" -v t0="$t0" -v t1="$t1" -v hz="$hz" -v s="$seconds" \
      'BEGIN { printf "%s cpu %.3f %%\n", b, 100 * (t1 - t0) / hz / s }'
  done
done | tee "$work/all.txt"
echo "over $runs interleaved runs of $seconds s: median (min .. max)"
for build in A B; do
  awk -v b="$build" '$1 == b { v[++n] = $3 }
    END {
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
      printf "%s cpu %% %.3f (%.3f .. %.3f)\n", b, (n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2), v[1], v[n]
    }' "$work/all.txt"
done
