#!/usr/bin/env bash
# Measures how long the window takes to come up: from the start of the
# process until its window is viewable on a private X server (Xvfb), with a
# private PulseAudio server for the device list and a fresh settings store,
# against a bare Qt window of the same size (app/tools/bare_window.cpp), the
# two started in turn so that both see the same load. Prints each start and
# the median and range of each, in milliseconds, and their ratio.
#
# Usage: scripts/measure_startup.sh [RUNS (10)]
# Builds Release binaries in build/release; VEDRON_STARTUP_BINARY measures
# another build of vedron instead (an older one, for a comparison).
set -euo pipefail
other=${VEDRON_STARTUP_BINARY:+$(realpath "$VEDRON_STARTUP_BINARY")}
cd "$(dirname "$0")/.."
root=$PWD
runs=${1:-10}
scripts/deps.sh test >/dev/null
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DVEDRON_TESTS=OFF >/dev/null
cmake --build build/release --target vedron vedron_bare_window -j"$(nproc)" >/dev/null

source scripts/private_pulse.sh
private_pulse_session startup || { echo "the private PulseAudio daemon did not start" >&2; exit 1; }

xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  set -euo pipefail
  runs=$1 vedron=$2 bare=$3 config=$4
  # start NAME TITLE COMMAND...: milliseconds until a window of that title is viewable.
  start() {
    local name=$1 title=$2 t0 t1 pid
    shift 2
    rm -rf "$config" && mkdir -p "$config"
    t0=$(date +%s%N)
    "$@" 2>/dev/null & pid=$!
    until xwininfo -name "$title" 2>/dev/null | grep -q IsViewable; do
      # A program that has ended, or 20 s without its window, ends the measurement.
      if ! kill -0 "$pid" 2>/dev/null || (( $(date +%s%N) - t0 > 20000000000 )); then
        echo "$name: no window titled \"$title\"" >&2; kill "$pid" 2>/dev/null; exit 1
      fi
      sleep 0.005
    done
    t1=$(date +%s%N)
    kill -TERM "$pid"; wait "$pid" || true
    echo "$name $(( (t1 - t0) / 1000000 ))"
  }
  for _ in $(seq "$runs"); do
    start bare "bare window" "$bare"
    start vedron " Кальвер Ведрон v 1.0.0 b" "$vedron"
  done' _ "$runs" "${other:-$root/build/release/vedron}" \
  "$root/build/release/app/vedron_bare_window" \
  "$XDG_CONFIG_HOME" | tee "$work/all.txt"

echo "over $runs starts each: median (min .. max), ms"
for name in bare vedron; do
  awk -v n="$name" '$1 == n { v[++c] = $2 }
    END {
      for (i = 1; i <= c; i++) for (j = i + 1; j <= c; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
      m = c % 2 ? v[(c + 1) / 2] : (v[c / 2] + v[c / 2 + 1]) / 2
      printf "%s %.0f (%d .. %d)\n", n, m, v[1], v[c]
    }' "$work/all.txt"
done | tee "$work/medians.txt"
awk '{ m[$1] = $2 } END { printf "ratio vedron / bare window: %.2f\n", m["vedron"] / m["bare"] }' "$work/medians.txt"
