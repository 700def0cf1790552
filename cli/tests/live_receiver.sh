#!/usr/bin/env bash
# `vedron bert --demod`: a recording received and counted in one process,
# from a file and live from a private PulseAudio null sink's monitor while
# `vedron play` plays into the sink (a loopback without hardware): no bit
# errors, and Ctrl-C ends the live count with its report. The live part is
# skipped (77) where no sound server can start.
#
# Usage: live_receiver.sh PATH/TO/vedron
set -euo pipefail

vedron=${1:?usage: live_receiver.sh PATH/TO/vedron}
root=$(cd "$(dirname "$0")/../.." && pwd)
fail() { echo "FAILED: $*" >&2; exit 1; }
skip() { echo "SKIPPED: $*" >&2; exit 77; }
ok() { echo "ok: $*"; }
# shellcheck source=../../scripts/private_pulse.sh
source "$root/scripts/private_pulse.sh"

signal=(--defaults --prbs 9 --baud 1200 --carrier 1800 --amp 16000)
receive=(--demod --carrier 1800 --baud 1200 --prbs 9)
field() { sed -n "s/.*\"$1\": *\([^,}]*\).*/\1/p" "$2"; }

private_pulse_session live || skip "the PulseAudio daemon did not start"

# --- from a file, in one process ---------------------------------------------
"$vedron" render "${signal[@]}" --seconds 5 --output "$work/prbs9.wav" 2>/dev/null
"$vedron" bert "$work/prbs9.wav" "${receive[@]}" --json "$work/file.json" 2>"$work/file.err" \
  || fail "bert --demod of a file: $(cat "$work/file.err")"
[[ $(field errors "$work/file.json") == 0 && $(field bits "$work/file.json") -gt 5000 ]] \
  || fail "bert --demod of a file: $(cat "$work/file.json")"
ok "bert --demod of a file: $(field bits "$work/file.json") bits, 0 errors"
status=0
"$vedron" bert "$work/prbs9.wav" --prbs 9 --carrier 1800 2>"$work/usage.err" || status=$?
[[ $status -eq 2 ]] && grep -q -- "--demod" "$work/usage.err" || fail "--carrier without --demod: $status $(cat "$work/usage.err")"

# --- live, from the null sink's monitor --------------------------------------
"$vedron" devices --inputs | grep -q $'\tvedron_null.monitor' || fail "the monitor is not listed"
"$vedron" bert "${receive[@]}" --device vedron_null.monitor --json "$work/live.json" 2>"$work/live.err" &
bert_pid=$!
sleep 1  # recording before the sound starts
"$vedron" play "${signal[@]}" --seconds 8 2>"$work/play.err" &
play_pid=$!
# Ctrl-C while the signal still plays: the silence after it would be counted
# as errors until the detector declares the sync lost.
sleep 5
kill -INT "$bert_pid"
status=0
wait "$bert_pid" || status=$?
wait "$play_pid" || fail "play: $(cat "$work/play.err")"
[[ $status -eq 0 ]] || fail "live bert ended with status $status: $(cat "$work/live.err")"
bits=$(field bits "$work/live.json")
[[ $(field errors "$work/live.json") == 0 && $bits -gt 2000 ]] || fail "live: $(cat "$work/live.json") $(cat "$work/live.err")"
grep -q "overrun" "$work/live.err" && fail "live: overruns: $(cat "$work/live.err")"
ok "live from vedron_null.monitor: $bits bits, 0 errors; $(head -n 1 "$work/live.err")"
