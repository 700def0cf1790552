#!/usr/bin/env bash
# The sound-server output on a private PulseAudio daemon: a second sink chosen
# by its description gets the samples exactly as rendered (recorded from its
# monitor); the sink removed while playing, the server stopped while playing
# and a play stopped by SIGSTOP each end or report as they should; SIGTERM
# ends a play at the first signal even while the server does not answer.
#
# Usage: pulse_outputs.sh PATH/TO/vedron
# Exit 77 (skipped) only where the daemon cannot be started.
set -euo pipefail

vedron=${1:?usage: pulse_outputs.sh PATH/TO/vedron}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

fail() { echo "FAILED: $*" >&2; exit 1; }
trap 'echo "FAILED: command at line $LINENO of $0" >&2' ERR
skip() { echo "SKIPPED: $*"; exit 77; }

for tool in pulseaudio pactl parec od awk cmp dd; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (packages pulseaudio, pulseaudio-utils)"
done

source "$root/scripts/private_pulse.sh"
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill -CONT "$p" 2>/dev/null || true; kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  end_private_pulse_session
}
private_pulse_session outputs || skip "the PulseAudio daemon did not start: $(tail -n 3 "$work/pulseaudio.log" | tr '\n' ' ')"
trap cleanup EXIT
unset DISPLAY
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp}:print_suppressions=0"
settings=$root/examples/example.gen

# playing: waits until the server has a playback stream and it has played
# for a second (a sanitizer build on a busy machine may take a while to start).
playing() {
  local i
  for ((i = 0; i < 100; i++)); do
    [[ -n $(pactl list short sink-inputs 2>/dev/null) ]] && { sleep 1; return 0; }
    sleep 0.1
  done
  fail "no playback stream reached the server"
}

# --- a second sink, chosen by its description -----------------------------------
second=$(pactl load-module module-null-sink sink_name=vedron_second format=s16le rate=48000 channels=1 \
  norewinds=1 sink_properties=device.description=Second)
"$vedron" devices >"$work/devices.txt"
grep -q $'^1\tSecond\tvedron_second$' "$work/devices.txt" || fail "the second sink is not listed: $(cat "$work/devices.txt")"
parec --format=s16le --rate=48000 --channels=1 --device=vedron_second.monitor --raw >"$work/second.raw" &
rec=$!
pids+=("$rec")
sleep 0.5
"$vedron" play --settings "$settings" --device Second --buffers 8 2>"$work/second.err" \
  || fail "play --device Second: exit status $? ($(cat "$work/second.err"))"
sleep 0.5
kill "$rec"; wait "$rec" 2>/dev/null || true
"$vedron" render --settings "$settings" --buffers 8 --output - --format raw >"$work/rendered.raw"
first_sound() { od -An -v -t d2 -w2 "$1" | awk '!found && $1 != 0 { print NR - 1; found = 1 } END { if (!found) print -1 }'; }
ren_at=$(first_sound "$work/rendered.raw")
rec_at=$(first_sound "$work/second.raw")
[[ $rec_at -ge 0 ]] || fail "nothing was recorded from the second sink"
length=$(($(stat -c %s "$work/rendered.raw") - ren_at * 2))
tail -c +$((ren_at * 2 + 1)) "$work/rendered.raw" >"$work/expected.raw"
dd if="$work/second.raw" of="$work/heard.raw" iflag=skip_bytes,count_bytes bs=65536 skip=$((rec_at * 2)) \
  count="$length" status=none
cmp "$work/expected.raw" "$work/heard.raw" >&2 || fail "the second sink's recording differs from the rendered samples"
echo "ok: the second sink, chosen by description, got $((length / 2)) samples exactly as rendered"
"$vedron" play --settings "$settings" --device vedron_second --buffers 1 2>"$work/byname.err" \
  || fail "play --device vedron_second: exit status $? ($(cat "$work/byname.err"))"

# --- the output chosen in the window, for a play without --device ---------------------
mkdir -p "$XDG_CONFIG_HOME/Varno"
printf '[sound output]\nOutput=vedron_second\n' >"$XDG_CONFIG_HOME/Varno/settings.ini"
"$vedron" play --settings "$settings" --seconds 5 2>"$work/stored.err" &
pid=$!
pids+=("$pid")
playing
sink_of_stream=$(pactl list short sink-inputs | awk 'NR == 1 { print $2 }')
second_index=$(pactl list short sinks | awk '$2 == "vedron_second" { print $1 }')
kill -TERM "$pid"; wait "$pid" 2>/dev/null || true
[[ $sink_of_stream == "$second_index" ]] ||
  fail "play without --device went to sink $sink_of_stream, not the stored vedron_second ($second_index)"
printf '[sound output]\nOutput=gone_sink\n' >"$XDG_CONFIG_HOME/Varno/settings.ini"
"$vedron" play --settings "$settings" --buffers 1 2>"$work/gone.err" || fail "play with a stored output gone: $(cat "$work/gone.err")"
grep -qx "vedron play: warning: the stored output 'gone_sink' is not there; the default output is used" "$work/gone.err" ||
  fail "play with a stored output gone says: $(cat "$work/gone.err")"
rm "$XDG_CONFIG_HOME/Varno/settings.ini"
echo "ok: play without --device uses the output stored by the window, and the default with a warning when it is gone"

# --- the sink removed while playing ---------------------------------------------------
"$vedron" play --settings "$settings" --device vedron_second --seconds 30 2>"$work/removed.err" &
pid=$!
pids+=("$pid")
playing
pactl unload-module "$second"
ends_within 5 "$pid" || fail "play went on after its sink was removed"
[[ $status -eq 1 ]] || fail "play whose sink was removed: exit status $status, not 1 ($(cat "$work/removed.err"))"
grep -q '^vedron play: the sound output is gone' "$work/removed.err" \
  || fail "play whose sink was removed says: $(cat "$work/removed.err")"
echo "ok: the sink removed while playing: exit 1, $(head -n 1 "$work/removed.err")"

# --- a gap: play itself stopped for a second ------------------------------------------
# Stopped only once the sink is heard playing: a stop before the server has its
# first prebuffer delays the start, and the server has then nothing to report.
parec --format=s16le --rate=48000 --channels=1 --device=@DEFAULT_MONITOR@ --raw >"$work/gap.raw" &
rec=$!
pids+=("$rec")
"$vedron" play --settings "$settings" --seconds 5 2>"$work/gap.err" &
pid=$!
pids+=("$pid")
playing
for ((i = 0; i < 100; i++)); do
  [[ $(first_sound "$work/gap.raw") -ge 0 ]] && break
  sleep 0.1
done
[[ $(first_sound "$work/gap.raw") -ge 0 ]] || fail "nothing was heard from play before its stop"
kill -STOP "$pid"
sleep 1
kill -CONT "$pid"
ends_within 15 "$pid" || fail "play after a stop did not end"
kill "$rec"; wait "$rec" 2>/dev/null || true
[[ $status -eq 0 ]] || fail "play with a gap: exit status $status ($(cat "$work/gap.err"))"
grep -q '^vedron play: underrun at [0-9.]\+ s: [0-9.]\+ s of silence$' "$work/gap.err" \
  || fail "play stopped for a second reports no underrun: $(cat "$work/gap.err")"
grep -q '^vedron play: [0-9]\+ underruns\?, [0-9.]\+ s of silence in all$' "$work/gap.err" \
  || fail "play stopped for a second gives no summary: $(cat "$work/gap.err")"
echo "ok: a gap is reported: $(tr '\n' ' ' <"$work/gap.err")"

# --- SIGTERM while the server does not answer -------------------------------------------
"$vedron" play --settings "$settings" --seconds 30 2>"$work/term.err" &
pid=$!
pids+=("$pid")
playing
kill -STOP "$PULSE_PID"
kill -TERM "$pid"
ends_within 5 "$pid" || { kill -CONT "$PULSE_PID"; fail "play did not end at the first SIGTERM"; }
kill -CONT "$PULSE_PID"
echo "ok: the first SIGTERM ends play while the server does not answer (exit $status)"

# --- the server stopped while playing ---------------------------------------------------
"$vedron" play --settings "$settings" --seconds 30 2>"$work/gone.err" &
pid=$!
pids+=("$pid")
playing
kill "$PULSE_PID"
wait "$PULSE_PID" 2>/dev/null || true
PULSE_PID=
ends_within 5 "$pid" || fail "play went on after the server stopped"
[[ $status -eq 1 ]] || fail "play whose server stopped: exit status $status, not 1 ($(cat "$work/gone.err"))"
grep -q '^vedron play: the sound \(server went away\|output is gone\)' "$work/gone.err" \
  || fail "play whose server stopped says: $(cat "$work/gone.err")"
echo "ok: the server stopped while playing: exit 1, $(head -n 1 "$work/gone.err")"
