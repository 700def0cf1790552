#!/usr/bin/env bash
# The one playback measurement, in three modes, all through a private
# PulseAudio null sink with the heaviest settings (keying on, Sin branch,
# Invert, band-pass filter of 255 taps):
#
#  cost [RUNS (3)] [SECONDS (10)]   (the default)
#    For each run: the window under a private X server (Xvfb), from 12 s
#    after its start (once the focused field's cursor has stopped
#    blinking), with the debug panel (the scope) shown, hidden, and hidden
#    with the spectrum window open ("Вид" -> "Спектр"), and what the
#    spectrum window adds (the difference of the last two in the same
#    run); `vedron play`; `paplay`
#    playing the same samples (rendered to a WAV file) as the yardstick, and
#    play's cost as a ratio to it; and, as the floor, `vedron render` (the
#    signal path alone). Each as the CPU time of the process per second of
#    sound (percent of one core), with the wake-ups per second of each thread
#    (voluntary plus involuntary context switches, /proc/PID/task/*/status)
#    and the resident memory. At the end the median and the range.
#  compare VEDRON_A VEDRON_B [RUNS (4)] [SECONDS (20)]
#    The window (as in cost) and `vedron play` of two builds, their runs
#    interleaved (A, B, B, A, A, B ...) so that both see the same load on a
#    shared machine, with paplay in each round as the yardstick and B's cost
#    over A's, round by round.
#  soak [MINUTES (2)]
#    Plays for MINUTES while busy loops keep every core loaded, records the
#    sink's monitor and compares it with `vedron render` of the same
#    settings: play's own underrun report, the silent gaps in the recording
#    and the samples that differ. Exit status 0 when they are equal.
#  window-soak [MINUTES (60)]
#    The window plays the heaviest chain for MINUTES under a private X server
#    while busy loops keep every core loaded, with a parameter change every
#    2 s, in turn: the carrier one hertz up, down again, the band-pass filter
#    off (a restart), on again (a restart). Reports the window's own underrun
#    count (it says each one on stderr), whether it still runs at the end,
#    and its resident memory each minute: the growth is the last minute's
#    over the first's. Exit status 0 when it ran through without an underrun.
#  monitor-plays [PLAYS (20)]
#    Two loops side by side, each PLAYS plays of 2 s with a recorder (parec)
#    of the sink's monitor beside each play: whether the sound server lives
#    through them (PulseAudio 16 has aborted when it passed a client's
#    shared-memory blocks on to such a recorder), the plays that failed, and
#    the underruns they reported. Exit status 0 when the server lived, every
#    play succeeded and none reported an underrun.
#
# The program measured: $VEDRON, else build/release/vedron (the build that
# ./run.sh makes, brought up to date through it). The settings played:
# $MEASURE_SETTINGS (a ".gen" file), else the heaviest chain above.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
mode=cost
case ${1:-} in cost | compare | soak | window-soak | monitor-plays) mode=$1; shift ;; esac
settle=2   # seconds after a start before measuring: the start and the first fills
# The window's focused field stops blinking 10 s after the last input (the
# clicks here on Start and on Debug are not input to it): its measurement
# begins after that, in the state an operator leaves the window playing in.
blink_idle=8
scripts/deps.sh test >/dev/null
vedron=${VEDRON:-$root/build/release/vedron}
if [[ -z ${VEDRON:-} ]]; then VEDRON_BUILD=$root/build/release ./run.sh --version >/dev/null; fi
vedron=$(realpath "$vedron")
settings=$(realpath "${MEASURE_SETTINGS:-$root/session/tests/reference/heaviest_invert.gen}")
hz=$(getconf CLK_TCK)

source scripts/private_pulse.sh
private_pulse_session measure || { echo "the private PulseAudio daemon did not start" >&2; exit 1; }
unset DISPLAY

# snapshot PID FILE: "cpu TICKS" (user + system of the process), then one line
# per thread: "TID NAME SWITCHES" (NAME "main" for the main thread), then
# "rss KB". Kept in a file, since the
# shell under xvfb-run does not pass functions on.
cat >"$work/snapshot.sh" <<'SNAPSHOT'
snapshot() {
  local pid=$1 out=$2 t
  awk '{ sub(/^.*\) /, ""); print "cpu", $12 + $13 }' "/proc/$pid/stat" >"$out"
  # The same in nanoseconds, summed over the threads running now: clock
  # ticks (10 ms) are too coarse for a process that takes 0.3 % of a core.
  local tids
  tids=$(ls /proc/"$pid"/task | sort -n | tr '\n' ,)
  cat /proc/"$pid"/task/*/schedstat 2>/dev/null | awk -v t="$tids" '{ ns += $1 } END { print "cpuns", ns + 0, t }' >>"$out"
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
    FNR == NR { if ($1 == "cpu") c0 = $2; else if ($1 == "cpuns") { ns0 = $2; t0 = $3 } else if ($1 != "rss") { s0[$1] = $3; n0[$1] = $2 }; next }
    $1 == "cpu" { c1 = $2; next }
    $1 == "cpuns" { ns1 = $2; t1 = $3; next }
    $1 == "rss" { rss = $2; next }
    ($1 in s0) { w[$2] += ($3 - s0[$1]) / secs; if (($3 - s0[$1]) / secs > mx[$2]) mx[$2] = ($3 - s0[$1]) / secs; cnt[$2]++ }
    END {
      # Nanoseconds where the threads were all there at both ends (they
      # are in steady state), else the ticks of the whole process.
      cpu = (t0 == t1 && ns1 > ns0 && ns0 > 0) ? (ns1 - ns0) / 1e9 : (c1 - c0) / hz
      printf "%s cpu %.3f %% rss %.1f MB\n", label, 100 * cpu / secs, rss / 1024
      for (n in w) printf "%s wakeups %s %.1f /s (%d threads, busiest %.1f /s)\n", label, n, w[n], cnt[n], mx[n]
    }' "$before" "$after"
}

# measure_window RUN [PREFIX [BINARY]]
# The window: start, press Start, measure with the debug panel shown, press
# Debug (hidden), measure again, open the spectrum window from the menu
# (click "Файл", Right to "Вид", Return on "Спектр"), measure again.
measure_window() {
  local run=$1 prefix=${2:-} binary=${3:-$vedron}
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
    sleep "$3"; sleep "$6"
    snapshot $pid "$4.shown0"; sleep "$2"; snapshot $pid "$4.shown1"
    xdotool mousemove --window "$id" 705 $((235 + menu)) click 1   # Debug: the panel and the scope hide
    sleep "$3"
    snapshot $pid "$4.hidden0"; sleep "$2"; snapshot $pid "$4.hidden1"
    xdotool mousemove --window "$id" 15 $((menu / 2)) click 1; sleep 0.5
    xdotool key Right; sleep 0.5; xdotool key Return
    sleep $(($3 + 2))   # not measured: the first showing of the new window (fonts, first paints)
    xwininfo -root -tree | grep -q "\"Спектр\"" || { echo "the spectrum window did not open" >&2; exit 1; }
    snapshot $pid "$4.spectrum0"; sleep "$2"; snapshot $pid "$4.spectrum1"
    kill -TERM $pid; wait $pid || true' "$root" "$binary" "$seconds" "$settle" "$work/w$prefix$run" "$work/snapshot.sh" "$blink_idle"
  local w=$work/w$prefix$run
  report "${prefix}window-debug-shown" "$w.shown0" "$w.shown1"
  report "${prefix}window-debug-hidden" "$w.hidden0" "$w.hidden1"
  report "${prefix}window-spectrum" "$w.spectrum0" "$w.spectrum1"
  # What the spectrum window adds: the two phases' difference, in the same run.
  paste <(report x "$w.hidden0" "$w.hidden1" | head -1) \
    <(report x "$w.spectrum0" "$w.spectrum1" | head -1) |
    awk -v label="${prefix}spectrum-adds" '{ printf "%s cpu %.3f %% rss 0 MB\n", label, $10 - $3 }'
}

# measure_play RUN [LABEL [BINARY]]
measure_play() {
  local run=$1 label=${2:-play} binary=${3:-$vedron}
  "$binary" play --settings "$settings" --seconds $((seconds + settle + 2)) 2>"$work/$label$run.err" & local pid=$!
  sleep "$settle"
  snapshot $pid "$work/$label$run.0"; sleep "$seconds"; snapshot $pid "$work/$label$run.1"
  wait $pid
  report "$label" "$work/$label$run.0" "$work/$label$run.1"
  # What the program itself counted (it says nothing without an underrun).
  grep -h "underrun" "$work/$label$run.err" | sed "s/^/$label note: /" || true
}

# The yardstick: paplay (libpulse's own simple player) playing the same
# samples, rendered once to a WAV file, measured the same way.
measure_paplay() {
  local run=$1
  [[ -f $work/same.wav ]] ||
    "$vedron" render --settings "$settings" --seconds $((seconds + settle + 2)) --output "$work/same.wav" >/dev/null
  paplay "$work/same.wav" & local pid=$!
  sleep "$settle"
  snapshot $pid "$work/paplay$run.0"; sleep "$seconds"; snapshot $pid "$work/paplay$run.1"
  wait $pid
  report "paplay" "$work/paplay$run.0" "$work/paplay$run.1"
}

# ratio LABEL A B (lines of the last run in $1): A's CPU over B's.
ratio() {
  awk -v a="$2" -v b="$3" -v label="$1" '$1 == a && $2 == "cpu" { x = $3 } $1 == b && $2 == "cpu" { y = $3 }
    END { if (y > 0) printf "%s cpu %.3f x rss 0 MB\n", label, x / y }' "$4"
}

# The floor: what the signal path alone costs, `vedron render` of a minute
# of sound (CPU seconds per second of sound, as a percentage).
measure_render() {
  local times TIMEFORMAT="%U %S"
  times=$( { time "$vedron" render --settings "$settings" --seconds 60 --threads 1 \
               --output "$work/render.wav" >/dev/null 2>/dev/null; } 2>&1)
  awk -v t="$times" 'BEGIN { split(t, a, " "); printf "render cpu %.3f %% rss 0 MB\n", 100 * (a[1] + a[2]) / 60 }'
}

# soak MINUTES: the heaviest chain under load, recorded and compared.
soak() {
  local minutes=$1 seconds=$(($1 * 60)) gap_samples=64 cores load=() p status=0
  # A gap is at least gap_samples zero samples in a row (1.3 ms); the filtered
  # carrier never holds that many once it has faded in.
  cores=$(nproc)
  for _ in $(seq "$cores"); do
    bash -c 'while :; do :; done' &
    load+=($!)
  done
  parec --format=s16le --rate=48000 --channels=1 --device=vedron_null.monitor --raw >"$work/recorded.raw" &
  local rec=$!
  sleep 0.5  # the recording runs before the sound starts
  echo "playing the heaviest chain for $minutes min with $cores busy loops on $cores cores ..." >&2
  local start=$SECONDS
  "$vedron" play --settings "$settings" --seconds "$seconds" 2>"$work/play.err" & local pid=$!
  sleep "$settle"
  snapshot $pid "$work/soak.0"
  wait $pid || status=$?
  local took=$((SECONDS - start))
  sleep 1  # the monitor's own latency
  kill "$rec"; wait "$rec" 2>/dev/null || true
  for p in "${load[@]}"; do kill "$p"; wait "$p" 2>/dev/null || true; done

  "$vedron" render --settings "$settings" --seconds "$seconds" --output - --format raw >"$work/rendered.raw"
  first_sound() { od -An -v -t d2 -w2 "$1" | awk '!found && $1 != 0 { print NR - 1; found = 1 } END { if (!found) print -1 }'; }
  # Runs of at least gap_samples zero samples: "COUNT [at S.SS s (N samples) ...]" for the first ten.
  gaps() {
    od -An -v -t d2 -w2 "$1" | awk -v n="$gap_samples" '
      $1 == 0 { run++; next }
      { if (run >= n && ++g <= 10) at = at sprintf(" at %.2f s (%d samples)", (NR - 1 - run) / 48000, run); run = 0 }
      END { if (run >= n && ++g <= 10) at = at sprintf(" at %.2f s (%d samples)", (NR - run) / 48000, run); print g + 0 at }'
  }
  local rec_at ren_at length heard mismatched missing heard_gaps gaps_heard gaps_expected
  rec_at=$(first_sound "$work/recorded.raw")
  ren_at=$(first_sound "$work/rendered.raw")
  length=$(($(stat -c %s "$work/rendered.raw") - ren_at * 2))
  tail -c +$((ren_at * 2 + 1)) "$work/rendered.raw" >"$work/expected.raw"
  dd if="$work/recorded.raw" of="$work/heard.raw" iflag=skip_bytes,count_bytes bs=65536 \
    skip=$((rec_at * 2)) count="$length" status=none
  heard=$(stat -c %s "$work/heard.raw")
  # Differing samples (cmp -l lists the differing bytes in order; a sample counts once).
  mismatched=$(cmp -l "$work/expected.raw" "$work/heard.raw" 2>/dev/null |
    awk '{ i = int(($1 - 1) / 2); if (i != last) { n++; last = i } } END { print n + 0 }') || true
  missing=$(((length - heard) / 2))
  heard_gaps=$(gaps "$work/heard.raw")
  gaps_heard=${heard_gaps%% *}
  gaps_expected=$(gaps "$work/expected.raw")
  gaps_expected=${gaps_expected%% *}
  echo "soak: $minutes min ($took s) of the heaviest chain under load on $cores cores"
  echo "  play exit status:     $status$( [[ -s $work/play.err ]] && echo " ($(tr '\n' ' ' <"$work/play.err"))")"
  echo "  underruns play reported: $(grep -c '^vedron play: underrun at' "$work/play.err" || true)"
  echo "  samples compared:     $((length / 2)) (missing at the end: $missing)"
  echo "  gaps of $gap_samples+ zero samples in the recording: $((gaps_heard - gaps_expected))"
  [[ $gaps_heard -eq 0 ]] || echo "    gaps in the recording:${heard_gaps#* }"
  echo "  resident memory after $settle s: $(awk '$1 == "rss" { printf "%.1f MB", $2 / 1024 }' "$work/soak.0")"
  echo "  load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "  mismatched samples:   $mismatched"
  [[ $status -eq 0 && $missing -eq 0 && $mismatched -eq 0 && $gaps_heard -eq $gaps_expected ]]
}

# window_soak MINUTES: the window under load with a parameter change every 2 s.
window_soak() {
  local minutes=$1 cores load=() p status=0
  cores=$(nproc)
  for _ in $(seq "$cores"); do
    bash -c 'while :; do :; done' &
    load+=($!)
  done
  mkdir -p "$XDG_CONFIG_HOME/Varno"
  cp "$settings" "$XDG_CONFIG_HOME/Varno/settings.ini"
  echo "the window plays the heaviest chain for $minutes min with $cores busy loops on $cores cores, a change every 2 s ..." >&2
  xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    set -euo pipefail
    source "$4"
    "$1" 2>"$3/window.err" & pid=$!
    sleep 3
    id=$(xwininfo -root -tree | grep "Кальвер Ведрон" | head -1 | awk "{print \$1}")
    height=$(xwininfo -id "$id" | awk "/Height:/ {print \$2}")
    menu=$((height - 474))
    xdotool mousemove --window "$id" 765 $((235 + menu)) click 1   # Start
    for ((i = 0; i < $2 * 30; i++)); do
      sleep 2
      kill -0 $pid 2>/dev/null || { echo "the window ended after $((i * 2)) s" >&2; exit 1; }
      case $((i % 4)) in
        0) xdotool mousemove --window "$id" 45 $((235 + menu)) click 1 key Up ;;    # the carrier up
        1) xdotool mousemove --window "$id" 45 $((235 + menu)) click 1 key Down ;;  # and down
        *) xdotool mousemove --window "$id" 405 $((235 + menu)) click 1 ;;          # the band-pass filter
      esac
      if ((i % 30 == 29)); then snapshot $pid "$3/minute$(((i + 1) / 30))"; fi
    done
    kill -TERM $pid; wait $pid' window-soak "$vedron" "$minutes" "$work" "$work/snapshot.sh" || status=$?
  for p in "${load[@]}"; do kill "$p"; wait "$p" 2>/dev/null || true; done
  local first last underruns
  first=$(awk '$1 == "rss" { print $2 }' "$work/minute1" 2>/dev/null || echo 0)
  last=$(awk '$1 == "rss" { print $2 }' "$(ls -v "$work"/minute* | tail -1)" 2>/dev/null || echo 0)
  underruns=$(grep -c "underrun at" "$work/window.err" 2>/dev/null || true)
  echo "window soak: $minutes min of the heaviest chain under load on $cores cores, $((minutes * 30)) changes"
  echo "  window exit status:   $status"
  echo "  underruns it reported: $underruns"
  grep 'underrun at' "$work/window.err" | head -5 | sed 's/^/    /' || true
  echo "  resident memory by minute (MB):$(for f in $(ls -v "$work"/minute*); do awk '$1 == "rss" { printf " %.1f", $2 / 1024 }' "$f"; done)"
  echo "  growth from the first minute to the last: $(awk -v a="$first" -v b="$last" 'BEGIN { printf "%.2f MB", (b - a) / 1024 }')"
  echo "  load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
  [[ $status -eq 0 && $underruns -eq 0 ]]
}

# monitor_plays PLAYS: two loops of PLAYS plays, a monitor recorder beside each.
monitor_plays() {
  local plays=$1 loops=() l status=0
  play_loop() {
    local k rec
    for ((k = 1; k <= plays; k++)); do
      kill -0 "$PULSE_PID" 2>/dev/null || { echo "loop $1: the server was gone before play $k"; return; }
      parec --format=s16le --rate=48000 --channels=1 --device=@DEFAULT_MONITOR@ --raw >/dev/null 2>&1 &
      rec=$!
      "$vedron" play --settings "$settings" --seconds 2 2>>"$work/loop$1.err" || echo "loop $1: play $k failed"
      kill "$rec" 2>/dev/null || true
      wait "$rec" 2>/dev/null || true
    done
    echo "loop $1: $plays plays"
  }
  for l in 1 2; do
    play_loop "$l" >"$work/loop$l.out" &
    loops+=($!)
  done
  wait "${loops[@]}"
  cat "$work"/loop*.out
  local alive=yes underruns failed
  kill -0 "$PULSE_PID" 2>/dev/null || alive=no
  underruns=$(cat "$work"/loop*.err | grep -c "underrun at" || true)
  failed=$(cat "$work"/loop*.out | grep -c "failed\|gone" || true)
  echo "monitor plays: 2 loops of $plays plays of 2 s, each beside a recorder of the monitor"
  echo "  the server alive at the end: $alive"
  echo "  plays that failed or found no server: $failed"
  echo "  underruns reported: $underruns"
  grep -h "underrun at" "$work"/loop*.err | head -5 | sed 's/^/    /' || true
  grep -h "Cannot send block reference\|Assertion" "$work/pulseaudio.log" | head -3 | sed 's/^/  server: /' || true
  [[ $alive == yes && $failed -eq 0 && $underruns -eq 0 ]] || status=1
  return $status
}

# summary FILE: the median and the range of each figure over the runs.
summary() {
  awk '
    $2 == "cpu" { key = $1 " cpu " $4; v[key] = v[key] " " $3; if ($6 > 0) { key = $1 " rss MB"; v[key] = v[key] " " $6 } }
    $2 == "wakeups" { key = $1 " wakeups/s " $3; v[key] = v[key] " " $4 }
    END {
      for (k in v) {
        n = split(substr(v[k], 2), a, " ")
        for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
        printf "%-45s %8.3f (%.3f .. %.3f)\n", k, (n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2), a[1], a[n]
      }
    }' "$1" | sort
}

case $mode in
  cost)
    runs=${1:-3}
    seconds=${2:-10}
    for run in $(seq "$runs"); do
      measure_window "$run" >"$work/run.txt"
      measure_play "$run" >>"$work/run.txt"
      measure_paplay "$run" >>"$work/run.txt"
      ratio "play-over-paplay" play paplay "$work/run.txt" >>"$work/run.txt"
      measure_render >>"$work/run.txt"
      cat "$work/run.txt"
    done | tee "$work/all.txt"
    echo
    echo "$vedron, over $runs runs of $seconds s each: median (min .. max)"
    summary "$work/all.txt"
    ;;
  compare)
    a=$(realpath "${1:?usage: measure_playback.sh compare VEDRON_A VEDRON_B [RUNS] [SECONDS]}")
    b=$(realpath "${2:?usage: measure_playback.sh compare VEDRON_A VEDRON_B [RUNS] [SECONDS]}")
    runs=${3:-4}
    seconds=${4:-20}
    for run in $(seq "$runs"); do
      # Odd rounds start with A, even ones with B: neither always runs first.
      order="A B"
      if ((run % 2 == 0)); then order="B A"; fi
      : >"$work/run.txt"
      for who in $order; do
        if [[ $who == A ]]; then measure_window "$run" A- "$a"; else measure_window "$run" B- "$b"; fi
      done >>"$work/run.txt"
      for who in $order; do
        if [[ $who == A ]]; then measure_play "$run" A "$a"; else measure_play "$run" B "$b"; fi
      done >>"$work/run.txt"
      measure_paplay "$run" >>"$work/run.txt"
      ratio "A-over-paplay" A paplay "$work/run.txt" >>"$work/run.txt"
      ratio "B-over-paplay" B paplay "$work/run.txt" >>"$work/run.txt"
      ratio "B-over-A" B A "$work/run.txt" >>"$work/run.txt"
      for phase in window-debug-shown window-debug-hidden; do
        ratio "B-over-A-$phase" "B-$phase" "A-$phase" "$work/run.txt" >>"$work/run.txt"
      done
      cat "$work/run.txt"
    done | tee "$work/all.txt"
    echo
    echo "A = $a, B = $b, over $runs interleaved runs of $seconds s: median (min .. max)"
    summary "$work/all.txt"
    ;;
  soak)
    minutes=${1:-2}
    soak "$minutes"
    ;;
  window-soak)
    window_soak "${1:-60}"
    ;;
  monitor-plays)
    monitor_plays "${1:-20}"
    ;;
esac
