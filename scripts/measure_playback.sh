#!/usr/bin/env bash
# Measures what playing costs: the window under a private X server (Xvfb) and
# `vedron play`, both on a private PulseAudio null sink, with the heaviest
# settings (keying on, Sin branch, Invert, band-pass filter of 255 taps).
# For each run it reports the CPU time of the process per second of sound
# (percent of one core) with the window's debug panel shown and hidden, with
# the panel hidden and the spectrum window open ("Вид" -> "Спектр"), what the
# spectrum window adds (the difference of the last two in the same run), and
# for `vedron play`, the wake-ups per second of each thread (voluntary plus
# involuntary context switches, from /proc/PID/task/*/status) and the
# resident memory; and, as the floor, the CPU time of `vedron render` per
# second of sound (the signal path alone). At the end the median and the
# range over the runs.
#
# Usage: scripts/measure_playback.sh [RUNS (3)] [SECONDS per phase (10)]
# Builds a Release binary in build/h9-rel, or measures VEDRON_MEASURE_BINARY
# (another build, for a comparison) when that is set.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${1:-3}
seconds=${2:-10}
settle=2   # seconds after a press before measuring: the start and the first fills
build=${VEDRON_MEASURE_BUILD:-build/h9-rel}
scripts/deps.sh test >/dev/null
if [[ -n ${VEDRON_MEASURE_BINARY:-} ]]; then
  vedron=$(realpath "$VEDRON_MEASURE_BINARY")
else
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVEDRON_TESTS=OFF -DVEDRON_BENCH=OFF >/dev/null
  cmake --build "$build" --target vedron -j2 >/dev/null
  vedron=$root/$build/vedron
fi
settings=$root/session/tests/reference/heaviest_invert.gen
hz=$(getconf CLK_TCK)

source scripts/private_pulse.sh
private_pulse_session measure || { echo "the private PulseAudio daemon did not start" >&2; exit 1; }

# snapshot PID FILE: "cpu TICKS" (user + system of the process), then one line
# per thread: "TID NAME SWITCHES" (NAME "main" for the main thread), then
# "rss KB". Kept in a file, since the
# shell under xvfb-run does not pass functions on.
cat >"$work/snapshot.sh" <<'SNAPSHOT'
snapshot() {
  local pid=$1 out=$2 t
  awk '{ sub(/^.*\) /, ""); print "cpu", $12 + $13 }' "/proc/$pid/stat" >"$out"
  for t in /proc/"$pid"/task/*; do
    # The main (GUI) thread is named after the process; so is any thread
    # started without a name of its own (PortAudio's callback thread).
    awk -v tid="${t##*/}" -v pid="$pid" '
      /^Name:/ { name = (tid == pid) ? "main" : $2 }
      /^voluntary_ctxt_switches:/ { v = $2 }
      /^nonvoluntary_ctxt_switches:/ { n = $2 }
      END { print tid, name, v + n }' "$t/status" 2>/dev/null >>"$out" || true
  done
  awk '/^VmRSS:/ { print "rss", $2 }' "/proc/$pid/status" >>"$out"
}
SNAPSHOT
source "$work/snapshot.sh"

# report LABEL BEFORE AFTER: one line "LABEL cpu% rssMB" and the threads'
# wake-ups per second (threads that exist in both snapshots).
report() {
  local label=$1 before=$2 after=$3
  awk -v label="$label" -v secs="$seconds" -v hz="$hz" '
    FNR == NR { if ($1 == "cpu") c0 = $2; else if ($1 != "rss") { s0[$1] = $3; n0[$1] = $2 }; next }
    $1 == "cpu" { c1 = $2; next }
    $1 == "rss" { rss = $2; next }
    ($1 in s0) { w[$2] += ($3 - s0[$1]) / secs; if (($3 - s0[$1]) / secs > mx[$2]) mx[$2] = ($3 - s0[$1]) / secs; cnt[$2]++ }
    END {
      printf "%s cpu %.3f %% rss %.1f MB\n", label, 100 * (c1 - c0) / hz / secs, rss / 1024
      for (n in w) printf "%s wakeups %s %.1f /s (%d threads, busiest %.1f /s)\n", label, n, w[n], cnt[n], mx[n]
    }' "$before" "$after"
}

# The window: start, press Start, measure with the debug panel shown, press
# Debug (hidden), measure again, open the spectrum window from the menu
# (click "Файл", Right to "Вид", Return on "Спектр"), measure again.
measure_window() {
  local run=$1
  mkdir -p "$XDG_CONFIG_HOME/Varno"
  cp "$settings" "$XDG_CONFIG_HOME/Varno/settings.ini"
  xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    set -euo pipefail
    source "$5"
    "$1" 2>/dev/null & pid=$!
    sleep 2
    id=$(xwininfo -root -tree | grep "Кальвер Ведрон" | head -1 | awk "{print \$1}")
    height=$(xwininfo -id "$id" | awk "/Height:/ {print \$2}")
    menu=$((height - 474))
    xdotool mousemove --window "$id" 765 $((235 + menu)) click 1   # Start
    sleep "$3"
    snapshot $pid "$4.shown0"; sleep "$2"; snapshot $pid "$4.shown1"
    xdotool mousemove --window "$id" 705 $((235 + menu)) click 1   # Debug: the panel and the scope hide
    sleep "$3"
    snapshot $pid "$4.hidden0"; sleep "$2"; snapshot $pid "$4.hidden1"
    xdotool mousemove --window "$id" 15 $((menu / 2)) click 1; sleep 0.5
    xdotool key Right; sleep 0.5; xdotool key Return
    sleep $(($3 + 2))   # not measured: the first showing of the new window (fonts, first paints)
    xwininfo -root -tree | grep -q "\"Спектр\"" || { echo "the spectrum window did not open" >&2; exit 1; }
    snapshot $pid "$4.spectrum0"; sleep "$2"; snapshot $pid "$4.spectrum1"
    kill -TERM $pid; wait $pid || true' "$root" "$vedron" "$seconds" "$settle" "$work/w$run" "$work/snapshot.sh"
  report "window-debug-shown" "$work/w$run.shown0" "$work/w$run.shown1"
  report "window-debug-hidden" "$work/w$run.hidden0" "$work/w$run.hidden1"
  report "window-spectrum" "$work/w$run.spectrum0" "$work/w$run.spectrum1"
  # What the spectrum window adds: the two phases' difference, in the same run.
  awk -v secs="$seconds" -v hz="$hz" '
    FILENAME ~ /hidden0$/ && $1 == "cpu" { h0 = $2 } FILENAME ~ /hidden1$/ && $1 == "cpu" { h1 = $2 }
    FILENAME ~ /spectrum0$/ && $1 == "cpu" { s0 = $2 } FILENAME ~ /spectrum1$/ && $1 == "cpu" { s1 = $2 }
    END { printf "spectrum-adds cpu %.3f %% rss 0 MB\n", 100 * ((s1 - s0) - (h1 - h0)) / hz / secs }' \
    "$work/w$run.hidden0" "$work/w$run.hidden1" "$work/w$run.spectrum0" "$work/w$run.spectrum1"
}

measure_play() {
  local run=$1
  "$vedron" play --settings "$settings" --seconds $((seconds + settle + 2)) 2>/dev/null & local pid=$!
  sleep "$settle"
  snapshot $pid "$work/p$run.0"; sleep "$seconds"; snapshot $pid "$work/p$run.1"
  wait $pid
  report "play" "$work/p$run.0" "$work/p$run.1"
}

# The floor: what the signal path alone costs, `vedron render` of a minute
# of sound (CPU seconds per second of sound, as a percentage).
measure_render() {
  local times TIMEFORMAT="%U %S"
  times=$( { time "$vedron" render --settings "$settings" --seconds 60 --threads 1 \
               --output "$work/render.wav" >/dev/null 2>/dev/null; } 2>&1)
  awk -v t="$times" 'BEGIN { split(t, a, " "); printf "render cpu %.3f %% rss 0 MB\n", 100 * (a[1] + a[2]) / 60 }'
}

for run in $(seq "$runs"); do
  measure_window "$run"
  measure_play "$run"
  measure_render
done | tee "$work/all.txt"

echo
echo "over $runs runs of $seconds s each: median (min .. max)"
awk '
  $2 == "cpu" { key = $1 " cpu %"; v[key] = v[key] " " $3; key = $1 " rss MB"; v[key] = v[key] " " $6 }
  $2 == "wakeups" { key = $1 " wakeups/s " $3; v[key] = v[key] " " $4 }
  END {
    for (k in v) {
      n = split(substr(v[k], 2), a, " ")
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
      printf "%-45s %8.3f (%.3f .. %.3f)\n", k, (n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2), a[1], a[n]
    }
  }' "$work/all.txt" | sort
