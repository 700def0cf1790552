#!/usr/bin/env bash
# The sound server's faults on a private PulseAudio daemon, each ending as it
# should: the silence of underruns as the sink's monitor hears it (play
# stopped, then the server stopped); SIGTERM under the PortAudio output while
# the server does not answer; the server killed under the PortAudio output
# (exit 1, one message, none of PortAudio's own lines); a
# server stopped before play starts (a bounded start, exit 1, Ctrl-C at once);
# a server without a sink (said as such, on both outputs).
#
# Usage: sound_server_faults.sh PATH/TO/vedron
# Exit 77 (skipped) only where the daemon cannot be started.
set -euo pipefail

vedron=${1:?usage: sound_server_faults.sh PATH/TO/vedron}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

fail() { echo "FAILED: $*" >&2; exit 1; }
trap 'echo "FAILED: command at line $LINENO of $0" >&2' ERR
skip() { echo "SKIPPED: $*"; exit 77; }

for tool in pulseaudio pactl parec od awk; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (packages pulseaudio, pulseaudio-utils)"
done

source "$root/scripts/private_pulse.sh"
pids=()
cleanup() {
  local p
  [[ -n $PULSE_PID ]] && kill -CONT "$PULSE_PID" 2>/dev/null
  for p in "${pids[@]}"; do kill -CONT "$p" 2>/dev/null || true; kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  end_private_pulse_session
}
private_pulse_session faults || skip "the PulseAudio daemon did not start: $(tail -n 3 "$work/pulseaudio.log" | tr '\n' ' ')"
trap cleanup EXIT
unset DISPLAY
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp}:print_suppressions=0"
settings=$root/examples/example.gen

# heard FILE: waits until the recording FILE holds sound (the play has
# started for the listener; a sanitizer build on a busy machine may be slow).
heard() {
  local i
  for ((i = 0; i < 150; i++)); do
    [[ -s $1 ]] && od -An -v -t d2 -w2 -N 2000000 "$1" | awk '$1 != 0 { found = 1 } END { exit !found }' &&
      return 0
    sleep 0.1
  done
  fail "nothing was heard from play"
}

# silence FILE: seconds of silence between the first and the last sound of
# the recording, counting runs of at least 10 ms of zero samples (the
# signal's own zeros are single samples).
silence() {
  od -An -v -t d2 -w2 "$1" | awk '
    $1 != 0 { if (started && run >= 480) total += run; run = 0; started = 1; next }
    started { run++ }
    END { printf "%.3f\n", total / 48000 }'
}

# reported FILE: the seconds of silence play reported for gaps after its
# first second (the stalls come later; a gap of PortAudio's start, before the
# sound reaches the sink, is not heard there).
reported() {
  sed -n 's/^vedron play: underrun at \([0-9.]\+\) s: \([0-9.]\+\) s of silence$/\1 \2/p' "$1" |
    awk '$1 >= 1 { t += $2 } END { printf "%.3f\n", t + 0 }'
}

# --- underruns: the silence reported is the silence the monitor heard ------------------
# Stalls of play itself (2 and 0.4 s), then of the server (1.5 s), then of
# play through PortAudio (ALSA's pulse device); the server holds half a
# second, so most of them are heard. The
# bound is a tenth of a second over all where play stalls: the monitor counts
# only gaps of 10 ms or more, the reports every gap. Where the server itself
# stalls, the monitor's recording stalls with it and comes back with its own
# gaps and catch-up (it heard 0.68 to 1.16 s of one 1.5 s stop over six runs
# while play reported within 0.01 s of it in five and 0.23 s over in one): the
# bound there is 0.3 s, and a report of none, the fault that was, still fails.
underruns() {
  local name=$1 victim_is_server=$2 backend=$3
  shift 3
  local bound=0.1 least=0.8
  [[ $victim_is_server == yes ]] && { bound=0.3; least=0.5; }
  parec --format=s16le --rate=48000 --channels=1 --device=@DEFAULT_MONITOR@ --raw >"$work/$name.raw" &
  local rec=$!
  pids+=("$rec")
  "$vedron" play --backend "$backend" --settings "$settings" --seconds 30 2>"$work/$name.err" &
  local pid=$!
  pids+=("$pid")
  heard "$work/$name.raw"
  sleep 1
  local victim=$pid stall
  [[ $victim_is_server == yes ]] && victim=$PULSE_PID
  for stall in "$@"; do
    kill -STOP "$victim"
    sleep "$stall"
    kill -CONT "$victim"
    sleep 2
  done
  kill -INT "$pid"
  ends_within 10 "$pid" || fail "play did not end after its stalls"
  sleep 0.5
  kill "$rec"; wait "$rec" 2>/dev/null || true
  local heard_s reported_s
  heard_s=$(silence "$work/$name.raw")
  reported_s=$(reported "$work/$name.err")
  awk -v h="$heard_s" -v r="$reported_s" -v b="$bound" -v l="$least" 'BEGIN { exit !(h > l && r - h < b && h - r < b) }' ||
    fail "$name: the monitor heard $heard_s s of silence, play reported $reported_s s ($(tr '\n' ' ' <"$work/$name.err"))"
  echo "ok: $name: the monitor heard $heard_s s of silence, play reported $reported_s s"
}
underruns "play stopped 2 and 0.4 s" no auto 2 0.4
underruns "the server stopped 1.5 s" yes auto 1.5
underruns "play through PortAudio stopped 2 s" no portaudio 2

# --- SIGTERM under the PortAudio output while the server does not answer ------------------
# PortAudio's stop waits in ALSA's pulse device; it is given 2 s and left.
parec --format=s16le --rate=48000 --channels=1 --device=@DEFAULT_MONITOR@ --raw >"$work/pa-term.raw" &
rec=$!
pids+=("$rec")
"$vedron" play --backend portaudio --settings "$settings" --seconds 30 2>"$work/pa-term.err" &
pid=$!
pids+=("$pid")
heard "$work/pa-term.raw"
kill "$rec"; wait "$rec" 2>/dev/null || true
kill -STOP "$PULSE_PID"
sleep 0.5
kill -TERM "$pid"
ends_within 6 "$pid" || { kill -CONT "$PULSE_PID"; fail "play through PortAudio did not end at SIGTERM while the server does not answer"; }
kill -CONT "$PULSE_PID"
echo "ok: SIGTERM ends play through PortAudio while the server does not answer (exit $status)"

# --- the server killed under the PortAudio output -----------------------------------------
parec --format=s16le --rate=48000 --channels=1 --device=@DEFAULT_MONITOR@ --raw >"$work/pa.raw" &
rec=$!
pids+=("$rec")
"$vedron" play --backend portaudio --settings "$settings" --seconds 30 2>"$work/pa.err" &
pid=$!
pids+=("$pid")
heard "$work/pa.raw"
kill "$rec"; wait "$rec" 2>/dev/null || true
kill "$PULSE_PID"
wait "$PULSE_PID" 2>/dev/null || true
PULSE_PID=
ends_within 5 "$pid" || fail "play through PortAudio went on after the server was killed"
[[ $status -eq 1 ]] || fail "play through PortAudio whose server was killed: exit status $status, not 1 ($(cat "$work/pa.err"))"
# One message; underrun lines may come before it (PortAudio's start).
[[ $(grep -c '^vedron play: the sound output is gone' "$work/pa.err") -eq 1 ]] &&
  [[ $(grep -vc '^vedron play: \(underrun at \|[0-9]\+ underruns\?, \)' "$work/pa.err") -eq 1 ]] ||
  fail "play through PortAudio whose server was killed says: $(cat "$work/pa.err")"
echo "ok: the server killed under PortAudio: exit 1, $(grep 'output is gone' "$work/pa.err")"

# --- the server stopped before play starts ------------------------------------------------
start_private_pulse "$work" || fail "the daemon did not start again"
kill -STOP "$PULSE_PID"
"$vedron" play --settings "$settings" --seconds 2 2>"$work/silent.err" &
pid=$!
pids+=("$pid")
ends_within 8 "$pid" || fail "play waited for a stopped server"
[[ $status -eq 1 ]] || fail "play with a stopped server: exit status $status, not 1 ($(cat "$work/silent.err"))"
grep -q '^vedron play: the sound server does not answer' "$work/silent.err" ||
  fail "play with a stopped server says: $(cat "$work/silent.err")"
echo "ok: a stopped server: exit 1, $(cat "$work/silent.err")"
# SIGTERM for Ctrl-C: a job started in the background of a script ignores SIGINT
# until the program catches it.
"$vedron" play --settings "$settings" --seconds 2 2>/dev/null &
pid=$!
pids+=("$pid")
sleep 0.3
kill -TERM "$pid"
ends_within 1 "$pid" || fail "play waiting for a stopped server did not end at the first stop signal"
echo "ok: a stopped server: a stop signal ends the start at once (exit $status)"
kill -CONT "$PULSE_PID"

# --- a server without a sink ---------------------------------------------------------------
pactl unload-module module-null-sink
for backend in auto portaudio; do
  status=0
  "$vedron" play --backend "$backend" --settings "$settings" --seconds 2 2>"$work/nosink.err" || status=$?
  [[ $status -eq 1 ]] || fail "play ($backend) on a server without a sink: exit status $status ($(cat "$work/nosink.err"))"
  ! grep -q "^Expression '" "$work/nosink.err" || fail "PortAudio's own lines reached stderr: $(cat "$work/nosink.err")"
  echo "ok: a server without a sink ($backend): $(tr '\n' ' ' <"$work/nosink.err")"
done
grep -q '^vedron play: the sound server has no sound output' <("$vedron" play --settings "$settings" --seconds 2 2>&1) ||
  fail "play on a server without a sink does not say so"
