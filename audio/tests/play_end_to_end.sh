#!/usr/bin/env bash
# End to end through a real sound server: `vedron play` on a private
# PulseAudio daemon with a null sink, recorded from the sink's monitor, must
# equal the samples that `vedron render` writes for the same settings,
# aligned on the first non-zero sample: once through the sound server
# directly (the default where one answers) and once through PortAudio
# (reached by ALSA's pulse device). Also: with no server, play says so in words.
#
# Usage: play_end_to_end.sh PATH/TO/vedron
# Exit 77 (skipped) only where the daemon cannot be started.
set -euo pipefail

vedron=${1:?usage: play_end_to_end.sh PATH/TO/vedron}
here=$(cd "$(dirname "$0")" && pwd)
buffers=8                 # 2 s of sound
samples_per_buffer=12000

fail() { echo "FAILED: $*" >&2; exit 1; }
trap 'echo "FAILED: command at line $LINENO of $0" >&2' ERR
skip() { echo "SKIPPED: $*"; exit 77; }

for tool in pulseaudio pactl parec od awk cmp grep dd; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (packages pulseaudio, pulseaudio-utils)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vedron-play.XXXXXX")
pids=()
cleanup() {
  # Only the processes started here, by their process ids.
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A private world: the server's sockets, the client's configuration, the
# settings store and ALSA's default device all live in the temporary folder.
source "$here/../../scripts/private_pulse.sh"
private_sound_world "$work"
unset DISPLAY
# Sanitizer builds: full stacks, so that the leaks inside the sound
# libraries (which unload their plugins) match the project's suppressions.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/../../scripts/lsan.supp}:print_suppressions=0"

cat >"$work/keyed.gen" <<'EOF'
[phase-shift keying]
Set01=40 40 40 40 40 40 40 40 40 80
Set02=100 100 50 250
Is01=0
Is02=1
Carrier=2400
Amp=20000
Pol=2500
PerPol=10
Kas=20
Phase=1
isBPF=1
isSin=1
isCos=0
Invert=1
EOF

# --- no server: the open fails and says so in words -------------------------
for backend in auto pulse portaudio; do
  status=0
  "$vedron" play --backend "$backend" --settings "$work/keyed.gen" --buffers 1 >"$work/nosrv.out" 2>"$work/nosrv.err" \
    || status=$?
  [[ $status -eq 1 ]] || fail "play --backend $backend without a server: exit status $status, not 1 ($(cat "$work/nosrv.err"))"
  grep -qx 'vedron play: no sound output device found; is a sound server running?.*' "$work/nosrv.err" \
    || fail "play --backend $backend without a server says: $(cat "$work/nosrv.err")"
done
echo "ok: without a server play fails with: $(tr '\n' ' ' <"$work/nosrv.err")"

# --- the private daemon ------------------------------------------------------
ready=yes
start_private_pulse "$work" || ready=no
pids+=("$PULSE_PID")
[[ $ready == yes ]] || skip "the PulseAudio daemon did not start: $(tail -n 3 "$work/pulseaudio.log" | tr '\n' ' ')"

# The sound server's own list: its sinks by description and name, the default marked.
"$vedron" devices >"$work/devices.txt"
[[ $(head -n 1 "$work/devices.txt") == "# sound system: PulseAudio" ]] \
  || fail "vedron devices does not name the sound server: $(cat "$work/devices.txt")"
grep -q $'^0\t[^\t]\+\tvedron_null\t(default)$' "$work/devices.txt" \
  || fail "vedron devices does not list the null sink first: $(cat "$work/devices.txt")"
# The recording sources: the null sink's monitor, by description and name.
"$vedron" devices --inputs >"$work/inputs.txt"
[[ $(head -n 1 "$work/inputs.txt") == "# sound system: PulseAudio (inputs)" ]] \
  && grep -q $'^[0-9]\+\t[^\t]\+\tvedron_null.monitor' "$work/inputs.txt" \
  || fail "vedron devices --inputs does not list the monitor: $(cat "$work/inputs.txt")"
"$vedron" devices --backend portaudio >"$work/pa-devices.txt"
[[ $(head -n 1 "$work/pa-devices.txt") == "# sound system: PortAudio" ]] && grep -q $'^[0-9]\+\tpulse$' "$work/pa-devices.txt" \
  || fail "vedron devices --backend portaudio does not list pulse: $(cat "$work/pa-devices.txt")"

# play_and_record NAME ARGS...: plays the keyed settings with ARGS while the
# null sink's monitor is recorded into $work/NAME.raw.
play_and_record() {
  local name=$1
  shift
  parec --format=s16le --rate=48000 --channels=1 --device=vedron_null.monitor --raw >"$work/$name.raw" &
  local rec=$!
  pids+=("$rec")
  sleep 0.5  # the recording is running before the sound starts
  "$vedron" play --settings "$work/keyed.gen" --buffers "$buffers" "$@" 2>"$work/$name.err" \
    || fail "vedron play $*: exit status $? ($(cat "$work/$name.err"))"
  # Through PortAudio (ALSA's pulse plugin) a slow start may leave a gap in
  # the silent first buffer, which is now reported; the samples are still
  # compared below. Any other line is a fault.
  local unexpected=$work/$name.err
  if [[ " $* " == *" portaudio "* ]]; then
    grep -v '^vedron play: \(underrun at \|1 underrun\)' "$work/$name.err" >"$work/$name.other" || true
    unexpected=$work/$name.other
  fi
  ! grep -q '^vedron play' "$unexpected" || fail "vedron play $* warned: $(cat "$work/$name.err")"
  sleep 0.5  # the monitor's own latency
  kill "$rec"
  wait "$rec" 2>/dev/null || true
}
play_and_record recorded
play_and_record recorded-portaudio --backend portaudio

# Index of the first non-zero 16-bit sample.
# (awk reads to the end: an early exit would fail the pipeline on SIGPIPE.)
first_sound() { od -An -v -t d2 -w2 "$1" | awk '!found && $1 != 0 { print NR - 1; found = 1 } END { if (!found) print -1 }'; }

# expect_as_rendered RENDER_ARGS NAME...: each recording equals what render
# writes with RENDER_ARGS (blank-separated), from the first non-zero sample.
expect_as_rendered() {
  local args=$1 name
  shift
  local -a extra=()
  if [[ -n $args ]]; then read -ra extra <<<"$args"; fi
  "$vedron" render --settings "$work/keyed.gen" --buffers "$buffers" "${extra[@]}" --output "$work/rendered.wav"
  # The rendered samples: what follows the WAV file's "data" chunk header.
  local data_at
  data_at=$(grep -obUa data "$work/rendered.wav" | head -n 1 | cut -d: -f1)
  tail -c +$((data_at + 9)) "$work/rendered.wav" >"$work/rendered.raw"
  [[ $(stat -c %s "$work/rendered.raw") -eq $((buffers * samples_per_buffer * 2)) ]] \
    || fail "the rendered file holds $(stat -c %s "$work/rendered.raw") bytes of samples"
  local ren_at length rec_at heard
  ren_at=$(first_sound "$work/rendered.raw")
  [[ $ren_at -ge 0 ]] || fail "the rendered sound is silent"
  length=$(($(stat -c %s "$work/rendered.raw") - ren_at * 2))
  tail -c +$((ren_at * 2 + 1)) "$work/rendered.raw" >"$work/expected.raw"
  for name in "$@"; do
    rec_at=$(first_sound "$work/$name.raw")
    [[ $rec_at -ge 0 ]] || fail "$name: nothing was recorded from the null sink's monitor"
    dd if="$work/$name.raw" of="$work/heard.raw" iflag=skip_bytes,count_bytes bs=65536 \
      skip=$((rec_at * 2)) count="$length" status=none
    heard=$(stat -c %s "$work/heard.raw")
    [[ $heard -eq $length ]] || fail "$name: the recording ends $(((length - heard) / 2)) samples early"
    cmp "$work/expected.raw" "$work/heard.raw" >&2 || fail "$name: the recording differs from the rendered samples"
    echo "ok: $name: $((length / 2)) samples played and recorded exactly as rendered"
  done
}
expect_as_rendered "" recorded recorded-portaudio
# The transmitter's clock off by 100 ppm: play keeps its buffers and plays what render writes.
play_and_record recorded-clock --clock-ppm 100
expect_as_rendered "--clock-ppm 100" recorded-clock
