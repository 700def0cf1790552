#!/usr/bin/env bash
# The window's "Приёмник" on a private PulseAudio null sink's monitor while
# `vedron play` plays a PRBS9 into the sink (a loopback without hardware):
# the source is listed, the receiver locks, and no bit is in error. Skipped
# (77) where no sound server can start.
#
# Usage: receiver_loopback.sh PATH/TO/vedron PATH/TO/test_receiver_window
set -euo pipefail

vedron=${1:?usage: receiver_loopback.sh PATH/TO/vedron PATH/TO/test_receiver_window}
tests=${2:?usage: receiver_loopback.sh PATH/TO/vedron PATH/TO/test_receiver_window}
root=$(cd "$(dirname "$0")/../.." && pwd)
fail() { echo "FAILED: $*" >&2; exit 1; }
skip() { echo "SKIPPED: $*" >&2; exit 77; }
# shellcheck source=../../scripts/private_pulse.sh
source "$root/scripts/private_pulse.sh"

private_pulse_session receiver || skip "the PulseAudio daemon did not start"

# Playing before the window listens and still playing when it stops.
"$vedron" play --defaults --prbs 9 --baud 1200 --carrier 1800 --amp 16000 --seconds 9 2>"$work/play.err" &
play_pid=$!
sleep 1
status=0
QT_QPA_PLATFORM=offscreen VEDRON_LOOPBACK_SOURCE=vedron_null.monitor \
  "$tests" --gtest_filter='ReceiverLoopback.*' >"$work/test.out" 2>&1 || status=$?
wait "$play_pid" || fail "play: $(cat "$work/play.err")"
[[ $status -eq 0 ]] || fail "the window's receiver: $(cat "$work/test.out")"
grep -q '^\[  PASSED  \] 1 test\.' "$work/test.out" || fail "the loopback test did not run: $(cat "$work/test.out")"
echo "ok: $(grep "^loopback:" "$work/test.out")"
