#!/usr/bin/env bash
# `vedron channel` as a stage of a live pipe and as a writer of piped WAV:
# the first samples leave before the input ends when nothing needs the
# reference seconds (or the level is stated), the wait is said once when it
# is needed; a piped WAV carries the exact length when the input's header
# gave it, else a length that SoX, libsndfile and Python's wave read without
# a warning; clipping in the channel gets a warning whose advice, followed,
# clips nothing; --gain auto keeps the clipped share below 1 in 10^6; the
# options that would do nothing or fold the spectrum are refused.
#
# Usage: channel_live.sh PATH/TO/vedron
set -euo pipefail

vedron=${1:?usage: channel_live.sh PATH/TO/vedron}
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAILED: $*" >&2; exit 1; }
trap 'echo "FAILED: command at line $LINENO of $0" >&2' ERR
ok() { echo "ok: $*"; }
command -v sox >/dev/null || { echo "sox is missing (scripts/deps.sh installs it)"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vedron-channel.XXXXXX")
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/../../scripts/lsan.supp}:print_suppressions=0"
cd "$work"
status_of() { local s=0; "$@" || s=$?; echo "$s"; }

# A 1000 Hz tone at -3 dBFS: 3 s at 8000 Hz (raw), 5 s at 48000 Hz (WAV).
sox -n -r 8000 -b 16 -c 1 -e signed -t raw tone8k.raw synth 3 sine 1000 vol 0.7071
sox -n -r 48000 -b 16 -c 1 -e signed tone.wav synth 5 sine 1000 vol 0.7071

# --- a live pipe: the first byte out before the input ends ----------------------
# The input's 3 s come at once, then the writer waits 5 s before it closes;
# the time of the first byte out is taken from the start.
first_byte_after() {  # ARGS...: seconds from the start to the first output byte; stderr in live.err
  local start
  start=$(date +%s.%N)
  { cat tone8k.raw; sleep 5; } | "$vedron" channel - - --rate 8000 --format raw "$@" 2>live.err |
    { head -c 2 >first.raw; date +%s.%N >first.t; cat >rest.raw; }
  # All of it came out: 3 s at 8000 Hz.
  [[ $(($(stat -c %s first.raw) + $(stat -c %s rest.raw))) -eq 48000 ]] || fail "channel $*: $(cat live.err)"
  awk -v a="$(cat first.t)" -v b="$start" 'BEGIN { printf "%.2f\n", a - b }'
}
for opts in "--channel good" "--channel good --snr 10 --signal-dbfs -3" "--freq-offset 5 --drift 1"; do
  # shellcheck disable=SC2086
  t=$(first_byte_after $opts)
  awk -v t="$t" 'BEGIN { exit !(t < 4) }' || fail "channel $opts: the first byte came $t s after the start"
  ! grep -q "refer to the input's first" live.err || fail "channel $opts waits: $(cat live.err)"
done
# With noise and no stated level the reference seconds are awaited, and said once.
t=$(first_byte_after --channel good --snr 10)
[[ $(grep -c "refer to the input's first 10 s" live.err) -eq 1 ]] || fail "the held-back time unsaid: $(cat live.err)"
ok "channel in a live pipe: nothing held back without noise or with --signal-dbfs; the wait said once"

# --- a piped WAV: its length ------------------------------------------------------
# Python's wave, SoX and libsndfile read it; none may warn, and each reads every sample.
cat >read3.py <<'PY'
import ctypes, sys, warnings, wave
warnings.simplefilter("error")
path, want = sys.argv[1], int(sys.argv[2])
with wave.open(path) as w:
    got = len(w.readframes(1 << 30)) // 2
assert got == want, f"wave read {got} of {want} frames"
sf = ctypes.CDLL("libsndfile.so.1")
class Info(ctypes.Structure):
    _fields_ = [("frames", ctypes.c_int64), ("samplerate", ctypes.c_int), ("channels", ctypes.c_int),
                ("format", ctypes.c_int), ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]
sf.sf_open.restype = ctypes.c_void_p
sf.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(Info)]
sf.sf_command.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
sf.sf_read_short.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int64]
sf.sf_read_short.restype = ctypes.c_int64
info = Info()
h = sf.sf_open(path.encode(), 0x10, ctypes.byref(info))  # SFM_READ
assert h, "libsndfile cannot open it"
block, got = (ctypes.c_short * 65536)(), 0
while (n := sf.sf_read_short(h, block, 65536)) > 0:
    got += n
log = ctypes.create_string_buffer(16384)
sf.sf_command(h, 0x1000, log, 16384)  # SFC_GET_LOG_INFO
assert got == want, f"libsndfile read {got} of {want} frames"
assert b"***" not in log.value and b"arning" not in log.value, log.value.decode()
PY
check_wav() {  # FILE SAMPLES WHAT
  sox -V2 "$1" -n stat 2>sox.out || fail "$3: sox: $(cat sox.out)"
  ! grep -qi "warn" sox.out || fail "$3: sox warns: $(cat sox.out)"
  grep -q "Samples read: *$2\$" sox.out || fail "$3: sox: $(cat sox.out)"
  python3 read3.py "$1" "$2" || fail "$3: wave or libsndfile"
  sox -V2 -t wav - -n stat <"$1" 2>sox.out && ! grep -qi "warn" sox.out || fail "$3: sox from a pipe: $(cat sox.out)"
}
# The input's header gives the length (a file, or a WAV on a pipe): the exact data length.
cat tone.wav | "$vedron" channel - - --channel good 2>/dev/null | cat >known.wav
[[ $(od -An -tu4 -j40 -N4 known.wav | tr -d ' ') -eq $((240000 * 2)) ]] || fail "the data length of a known length"
check_wav known.wav 240000 "a piped WAV of a known length"
# Raw samples on a pipe: the length is not known.
sox tone.wav -t raw - | "$vedron" channel - - --rate 48000 --format wav --channel good 2>/dev/null | cat >unknown.wav
check_wav unknown.wav 240000 "a piped WAV of an unknown length"
ok "a piped WAV: the exact length when known, else one that SoX, libsndfile and wave read without a warning"

# --- clipping in the channel: the warning, its advice followed, --gain auto --------
chan=(--channel poor --snr 5 --noise-bandwidth 3000 --seed 3)
"$vedron" channel tone.wav rx.wav "${chan[@]}" 2>rx.err
grep -q "^vedron channel: warning: [0-9]* of 240000 samples .* clipped at the 16-bit bounds; .*--gain -[0-9.]* (dB) or less" rx.err ||
  fail "the channel's clipping warning: $(cat rx.err)"
gain=$(sed -n 's/.*--gain \(-[0-9.]*\) (dB).*/\1/p' rx.err)
"$vedron" channel tone.wav rx2.wav "${chan[@]}" --gain "$gain" 2>rx2.err
grep -q " 0 clipped samples$" rx2.err && ! grep -q warning rx2.err || fail "--gain $gain still clips: $(cat rx2.err)"
"$vedron" channel tone.wav rx3.wav "${chan[@]}" --gain auto 2>rx3.err
grep -q "^vedron channel: --gain auto: -[0-9.]* dB$" rx3.err || fail "--gain auto: $(cat rx3.err)"
grep -q " 0 clipped samples$" rx3.err || fail "--gain auto clips: $(cat rx3.err)"
ok "the channel's clipping: warned, its advice clips nothing, --gain auto keeps within the bounds"

# --- refused: what would do nothing or fold the spectrum ----------------------------
s=$(status_of "$vedron" channel tone8k.raw o.raw --rate 8000 --freq-offset 5000 2>err)
[[ $s -eq 2 ]] && grep -q "frequency offset 5000 Hz is outside -4000 .. 4000 Hz (half the rate" err ||
  fail "--freq-offset 5000 at 8000 Hz: $s, $(cat err)"
s=$(status_of "$vedron" channel tone.wav o.wav --noise-bandwidth 3000 2>err)
[[ $s -eq 2 ]] && grep -q -- "--noise-bandwidth is the bandwidth an SNR is stated in: give --snr too" err ||
  fail "--noise-bandwidth without --snr: $s, $(cat err)"
ok "channel refuses an offset beyond half the rate and a noise bandwidth without an SNR"

# --- a parameter file's noise bandwidth at the input's own rate -------------------
# 30000 Hz is within half of 96000 Hz: channel takes it without a word, while
# render (at 48000 Hz) says that it uses the whole band.
printf '[phase-shift keying]\nNoise=snr\nNoiseDb=20\nNoiseBandwidth=30000\n' >wide.gen
sox -n -r 96000 -b 16 -c 1 -e signed tone96k.wav synth 1 sine 1000 vol 0.5
"$vedron" channel tone96k.wav o96.wav --settings wide.gen 2>wide.err
! grep -q NoiseBandwidth wide.err || fail "channel at 96000 Hz warned of the bandwidth: $(cat wide.err)"
"$vedron" render --settings wide.gen --buffers 1 --output w.wav 2>wide.err
grep -qx "vedron render: warning: wide.gen: NoiseBandwidth: 30000 Hz is above 24000 Hz, half the sample rate; the whole band (24000 Hz) is used" wide.err ||
  fail "render of a bandwidth above 24000 Hz: $(cat wide.err)"
ok "a file's noise bandwidth above 24000 Hz: taken by channel at 96000 Hz, warned about by render"
