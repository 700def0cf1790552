#!/usr/bin/env bash
# The command line as a shell uses it: settings from pipes, FIFOs and
# standard input, oversized settings, signals during a render (exit 130, no
# file left behind, the old output kept), a killed render, subcommand help
# and "--", the device errors, a counted play stopped by Ctrl-C, and the
# window's exit status when the settings cannot be stored.
#
# Usage: cli_conventions.sh PATH/TO/vedron
set -euo pipefail

vedron=${1:?usage: cli_conventions.sh PATH/TO/vedron}
here=$(cd "$(dirname "$0")" && pwd)
example=$here/../../examples/example.gen

fail() { echo "FAILED: $*" >&2; exit 1; }
trap 'echo "FAILED: command at line $LINENO of $0" >&2' ERR
ok() { echo "ok: $*"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vedron-cli.XXXXXX")
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
source "$here/../../scripts/private_pulse.sh"
private_sound_world "$work"
unset DISPLAY
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/../../scripts/lsan.supp}:print_suppressions=0"
cd "$work"

# Exit status of a command, without stopping the script.
status_of() { local s=0; "$@" || s=$?; echo "$s"; }
# Files in the folder other than the expected ones: left-over temporary files.
debris() { find "$work" -maxdepth 1 -name '.*.tmp' -printf '%f '; }

# --- settings read once, from wherever they come ------------------------------
"$vedron" render --settings "$example" --buffers 3 --output file.wav
"$vedron" render --settings <(cat "$example") --buffers 3 --output subst.wav
cmp -s file.wav subst.wav || fail "render --settings <(cat FILE) differs from the file itself"
mkfifo fifo.gen
cat "$example" >fifo.gen &
"$vedron" render --settings fifo.gen --buffers 3 --output fifo.wav
cmp -s file.wav fifo.wav || fail "render from a FIFO differs"
"$vedron" render --settings - --buffers 3 --output stdin.wav <"$example"
cmp -s file.wav stdin.wav || fail "render --settings - differs"
"$vedron" render --settings /dev/stdin --buffers 3 --output devstdin.wav < <(cat "$example")
cmp -s file.wav devstdin.wav || fail "render --settings /dev/stdin from a pipe differs"
ok "settings from a process substitution, a FIFO, - and /dev/stdin render as the file does"

s=$(status_of "$vedron" render --settings /dev/zero --buffers 1 --output zero.wav 2>zero.err)
[[ $s -eq 1 ]] || fail "--settings /dev/zero: exit status $s, not 1"
grep -q "is larger than 4 MiB" zero.err || fail "--settings /dev/zero: $(cat zero.err)"
[[ ! -e zero.wav ]] || fail "--settings /dev/zero wrote a file"
ok "/dev/zero as settings is refused: $(cat zero.err)"

# --- signals during a render ---------------------------------------------------
# True once the process catches SIGINT (bit 1 of SigCgt): a started program
# can take seconds to get there on a loaded machine, and until then a
# background job ignores SIGINT.
catches_sigint() {
  local mask
  mask=$(sed -n 's/^SigCgt:[[:space:]]*//p' "/proc/$1/status" 2>/dev/null) || return 1
  [[ -n $mask ]] && (((0x$mask >> 1) & 1))
}
# A render long enough to be interrupted (about an hour of sound).
for sig in INT TERM; do
  echo old >out.wav
  "$vedron" render --settings "$example" --seconds 3600 --output out.wav 2>render.err &
  pid=$!
  pids+=("$pid")
  for _ in $(seq 1200); do catches_sigint "$pid" && break; sleep 0.1; done
  kill -s "$sig" "$pid"
  s=0; wait "$pid" || s=$?
  [[ $s -eq 130 ]] || fail "render stopped by SIG$sig: exit status $s, not 130"
  [[ $(cat out.wav) == old ]] || fail "render stopped by SIG$sig changed the old output"
  [[ -z $(debris) ]] || fail "render stopped by SIG$sig left $(debris)"
  ok "render stopped by SIG$sig: exit 130, the old output kept, nothing left behind"
done
"$vedron" render --settings "$example" --seconds 3600 --output killed.wav &
pid=$!
pids+=("$pid")
sleep 1
kill -s KILL "$pid"
wait "$pid" 2>/dev/null || true
[[ -z $(debris) && ! -e killed.wav ]] || fail "a killed render left $(debris) $(ls killed.wav 2>/dev/null)"
ok "a killed render leaves nothing"

# The progress line on a terminal ends with a newline when the render is stopped.
if command -v script >/dev/null; then
  # `script` runs the command through $SHELL -c; exec makes the program the
  # shell's replacement whatever that shell is (dash forks without it).
  script -qfec "exec '$vedron' render --settings '$example' --seconds 3600 --output tty.wav" tty.log >/dev/null &
  pid=$!
  pids+=("$pid")
  for _ in $(seq 100); do grep -q '%' tty.log 2>/dev/null && break; sleep 0.1; done
  # The program leads its own process group on the terminal `script` made:
  # Ctrl-C goes to that group, as a terminal sends it.
  child=$(pgrep -P "$pid" | head -n1)
  kill -INT -- "-$child"
  s=0; wait "$pid" || s=$?
  [[ $s -eq 130 ]] || fail "render on a terminal stopped by Ctrl-C: exit status $s, not 130"
  tail -c 2 tty.log | od -An -c | grep -q '\\n' || fail "the progress line was not ended: $(od -c tty.log | tail -n 3)"
  ok "a stopped render on a terminal ends its progress line"
fi

# --- subcommand help and "--" --------------------------------------------------
for cmd in render play devices; do
  for h in -h --help; do
    "$vedron" "$cmd" "$h" >help.txt
    head -n1 help.txt | grep -q "^Usage: vedron $cmd" || fail "vedron $cmd $h printed: $(head -n1 help.txt)"
  done
done
s=$(status_of "$vedron" render --settings "$example" --buffers 1 --output dd.wav -- --help 2>dd.err)
[[ $s -eq 2 ]] && grep -q "unknown argument '--help'" dd.err || fail "'--' did not end the options: $s $(cat dd.err)"
ok "-h/--help after a subcommand prints its help; '--' ends the options"

# --- suggestions: a misspelt command gets the nearest one, not the whole help;
# `vedron help COMMAND` is that command's help
while IFS=';' read -r want_status want_err args; do
  read -ra argv <<<"$args"
  s=0; "$vedron" "${argv[@]}" >sugg.out 2>sugg.err || s=$?
  [[ $s -eq $want_status ]] || fail "vedron $args: exit status $s, not $want_status"
  [[ $(paste -sd'|' sugg.err) == "$want_err" ]] || fail "vedron $args said: $(cat sugg.err)"
done <<'CASES'
2;vedron: unknown command 'rendr'|vedron: did you mean render?|vedron: --help lists the commands;rendr
2;vedron: unknown command 'devises'|vedron: did you mean devices?|vedron: --help lists the commands;devises
2;vedron: unknown command '--hlep'|vedron: did you mean --help?|vedron: --help lists the commands;--hlep
2;vedron: unknown command 'xyzzy'|vedron: --help lists the commands;xyzzy
2;vedron: unknown command 'paly'|vedron: did you mean play?|vedron: --help lists the commands;help paly
CASES
for cmd in render play pattern devices; do
  "$vedron" help "$cmd" >help.txt
  "$vedron" "$cmd" --help | cmp -s - help.txt || fail "vedron help $cmd differs from vedron $cmd --help"
done
"$vedron" help | cmp -s - <("$vedron" --help) || fail "vedron help differs from vedron --help"
ok "a misspelt command gets the nearest one; vedron help COMMAND is its help"

# --- devices without a sound server ---------------------------------------------
s=0; "$vedron" devices >dev.out 2>dev.err || s=$?
if [[ ! -s dev.out ]]; then
  [[ $s -eq 1 ]] || fail "devices without any device: exit status $s, not 1"
  grep -q "no sound output device" dev.err && grep -q "sound server" dev.err ||
    fail "devices without any device says: $(cat dev.err)"
  ok "devices without a device: exit 1, $(cat dev.err)"
fi
for d in 99 no-such-device; do
  s=$(status_of "$vedron" play --settings "$example" --device "$d" --buffers 1 2>play.err)
  [[ $s -eq 1 ]] || fail "play --device $d: exit status $s, not 1 ($(cat play.err))"
done
ok "an unknown device exits 1 by number and by name"
# A length rounded up to the silent lead-in is said by play as by render
# (before any sound server is asked, so with or without one).
"$vedron" play --settings "$example" --seconds 0.001 --device no-such-device 2>play.err || true
grep -qx 'vedron play: warning: --seconds 0.001 is one buffer (0.25 s), the silent first buffer of a start: every sample is 0' play.err ||
  fail "play --seconds 0.001 says: $(cat play.err)"
ok "play --seconds 0.001 says that it plays one silent buffer"

# --- the standard output as a pipe ------------------------------------------------
"$vedron" render --settings "$example" --seconds 2 --output ref.wav --prbs 9 --baud 1200 --snr 10
"$vedron" render --settings "$example" --seconds 2 --output - --prbs 9 --baud 1200 --snr 10 | cat >piped.wav
cmp -s ref.wav piped.wav || fail "a WAV written to a pipe differs from the file"
"$vedron" render --settings "$example" --seconds 2 --output - --format raw --prbs 9 --baud 1200 --snr 10 | cat >piped.raw
cmp -s <(tail -c +45 ref.wav) piped.raw || fail "raw samples on a pipe differ from the WAV's"
if command -v sox >/dev/null; then
  "$vedron" render --settings "$example" --seconds 2 --output - --format raw |
    sox -t raw -r 48000 -e signed -b 16 -c 1 - -n stat 2>sox.out
  grep -q "Samples read: *96000" sox.out || fail "sox stat of the raw pipe: $(cat sox.out)"
fi
s=$(status_of "$vedron" render --settings "$example" --seconds 2 --output - --format flac 2>flac.err >/dev/null)
[[ $s -eq 0 ]] || fail "FLAC to /dev/null (a device): exit status $s"
set +o pipefail
"$vedron" render --settings "$example" --seconds 600 --output - --format raw 2>epipe.err | head -c 1000 >/dev/null
s=${PIPESTATUS[0]}
set -o pipefail
[[ $s -eq 141 ]] || fail "a closed pipe: exit status $s, not 141"
[[ ! -s epipe.err ]] || fail "a closed pipe printed: $(cat epipe.err)"
[[ -z "$(debris)" ]] || fail "debris: $(debris)"
ok "WAV and raw to a pipe match the file; a closed pipe ends quietly with 141"

# --- a counted play stopped by Ctrl-C ---------------------------------------------
if command -v pulseaudio >/dev/null && start_private_pulse "$work"; then
  pids+=("$PULSE_PID")
  "$vedron" play --settings "$example" --seconds 60 2>play.err &
  pid=$!
  pids+=("$pid")
  sleep 2
  kill -INT "$pid"
  s=0; wait "$pid" || s=$?
  [[ $s -eq 130 ]] || fail "play --seconds stopped by Ctrl-C: exit status $s, not 130 ($(cat play.err))"
  ok "play --seconds stopped by Ctrl-C exits 130"
  # Noise far above the signal clips: play says how much and what fits; the
  # same signal without noise says nothing.
  printf '[phase-shift keying]\nPhase=1\nCarrier=2400\nAmp=20000\n' >clip.gen
  signal=(--settings clip.gen --prbs 9 --samples-per-bit 48 --seconds 1)
  s=$(status_of "$vedron" play "${signal[@]}" --ebn0 4 --seed 3 2>play.err)
  [[ $s -eq 0 ]] || fail "a clipping play: exit status $s ($(cat play.err))"
  grep -Eqx "vedron play: warning: [0-9]+ of [0-9]+ samples \([0-9.]+ %\) clipped at the 16-bit bounds; the signal with its noise reached [0-9]+: at an amplitude of [0-9]+ or less \(--amp [0-9]+\) none of these samples clips, and --amp auto clips fewer than 1 in 10\^6 with any seed" play.err ||
    fail "a clipping play: $(cat play.err)"
  s=$(status_of "$vedron" play "${signal[@]}" 2>play.err)
  [[ $s -eq 0 && ! -s play.err ]] || fail "a play within the bounds: exit status $s, $(cat play.err)"
  ok "play reports clipped samples and the amplitude that fits"
  kill "$PULSE_PID"; wait "$PULSE_PID" 2>/dev/null || true
else
  echo "note: no PulseAudio daemon; the stopped play is not tried"
fi

# --- the channel in a pipe between a transmitter and a receiver -------------------
# render | channel | a reader, WAV and raw, against the same through named files;
# a reader that goes away ends the channel quietly with 141.
chan=(--channel poor --snr 12 --noise-bandwidth 3000 --freq-offset 7 --clock-ppm 100 --impulses 2,10)
"$vedron" render --settings "$example" --seconds 15 --output tx.wav
"$vedron" channel tx.wav rx.wav "${chan[@]}" 2>chan.err
grep -Eqx "vedron channel: SNR 1[12]\.[0-9] dB in 3000 Hz, mean gain -?[0-9.]+ dB, [0-9.]+ % of the time faded deeper than 10 dB, [0-9]+ clipped samples?" chan.err ||
  fail "channel summary: $(cat chan.err)"
"$vedron" render --settings "$example" --seconds 15 --output - 2>/dev/null |
  "$vedron" channel - - "${chan[@]}" 2>/dev/null >rx-pipe.wav
# The piped WAV announces a length to come; the samples are the same.
cmp <(tail -c +45 rx.wav) <(tail -c +45 rx-pipe.wav) || fail "channel in a pipe: other samples than through files"
"$vedron" render --settings "$example" --seconds 15 --output - --format raw 2>/dev/null |
  "$vedron" channel - - --rate 48000 --format raw "${chan[@]}" 2>/dev/null | cmp - <(tail -c +45 rx.wav) ||
  fail "channel of raw samples in a pipe: other samples"
# 15 s in, the output shorter by 100 in a million: ceil(720000 / 1.0001).
[[ $(($(stat -c %s rx.wav) - 44)) -eq $((719929 * 2)) ]] || fail "channel: $(stat -c %s rx.wav) bytes with the clock offset"
s=0
"$vedron" channel tx.wav - "${chan[@]}" 2>chan.err | head -c 1000 >/dev/null || s=${PIPESTATUS[0]}
[[ $s -eq 141 && ! -s chan.err ]] || fail "channel into a reader that goes away: exit status $s, $(cat chan.err)"
s=$(status_of "$vedron" channel tx.wav 2>chan.err)
[[ $s -eq 2 ]] && grep -q "the output is missing" chan.err || fail "channel without its output: $s, $(cat chan.err)"
ok "the channel sits in a pipe: the same samples as through files, WAV and raw"

# --- the window's exit status when the settings cannot be stored -------------------
# A folder where the store's file should be: it cannot be read, so it is not overwritten.
mkdir -p "$XDG_CONFIG_HOME/Varno/settings.ini"
QT_QPA_PLATFORM=offscreen "$vedron" 2>window.err &
pid=$!
pids+=("$pid")
# The window catches SIGTERM (bit 14 of SigCgt) from just before it shows.
for _ in $(seq 1200); do
  mask=$(sed -n 's/^SigCgt:[[:space:]]*//p' "/proc/$pid/status" 2>/dev/null) || break
  [[ -n $mask ]] && (((0x$mask >> 14) & 1)) && break
  sleep 0.1
done
kill -TERM "$pid"
s=0; wait "$pid" || s=$?
[[ $s -eq 1 ]] || fail "window whose settings cannot be stored: exit status $s, not 1 ($(cat window.err))"
grep -q "^vedron: Unable to write to" window.err || fail "window: no save error: $(cat window.err)"
grep -A1 "Unable to write to" window.err | tail -n1 | grep -q "could not be read" ||
  fail "window: no reason on the next line: $(cat window.err)"
ok "the window exits 1 when the settings cannot be stored, with the reason"
