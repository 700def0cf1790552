#!/usr/bin/env bash
# Soak test of the sound output: plays the heaviest chain (keying on, Sin
# branch, band-pass filter with 255 taps) for MINUTES through a private
# PulseAudio null sink while busy loops keep every core loaded, records the
# sink's monitor, and compares the recording with `vedron render` of the same
# settings. Reports the silent gaps in the recording (each one a buffer that
# came too late: an underrun) and the samples that differ.
#
# Usage: scripts/soak.sh [MINUTES [PATH/TO/vedron]]
#        (default 10 minutes and build/release/vedron, built by ./run.sh when missing)
# Exit status 0 when the recording equals the render sample for sample.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
minutes=${1:-10}
vedron=${2:-$root/build/release/vedron}
if [[ ! -x $vedron ]]; then "$root/run.sh" --version >/dev/null; fi
# A gap is at least this many zero samples in a row (1.3 ms); the filtered
# carrier never holds that many once it has faded in.
gap_samples=64

work=$(mktemp -d "${TMPDIR:-/tmp}/vedron-soak.XXXXXX")
pids=()
load_pids=()
cleanup() {
  local p
  for p in "${load_pids[@]}" "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${load_pids[@]}" "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

source "$root/scripts/private_pulse.sh"
private_sound_world "$work"
unset DISPLAY

cat >"$work/heaviest.gen" <<'GEN'
[phase-shift keying]
Set01=40 40 40 40 40 40 40 40 40 80
Is01=1
Carrier=2400
Amp=20000
Pol=2500
PerPol=10
Kas=255
Phase=1
isBPF=1
isSin=1
isCos=0
Invert=0
GEN

start_private_pulse "$work" || { echo "the PulseAudio daemon did not start" >&2; exit 1; }
pids+=("$PULSE_PID")

cores=$(nproc)
for _ in $(seq "$cores"); do
  bash -c 'while :; do :; done' &
  load_pids+=($!)
done

parec --format=s16le --rate=48000 --channels=1 --device=vedron_null.monitor --raw >"$work/recorded.raw" &
pids+=($!)
sleep 0.5  # the recording runs before the sound starts

seconds=$((minutes * 60))
echo "playing the heaviest chain for $minutes min with $cores busy loops on $cores cores ..." >&2
start=$(date +%s)
status=0
"$vedron" play --settings "$work/heaviest.gen" --seconds "$seconds" 2>"$work/play.err" || status=$?
took=$(($(date +%s) - start))
sleep 1  # the monitor's own latency
kill "${pids[-1]}"
wait "${pids[-1]}" 2>/dev/null || true
for p in "${load_pids[@]}"; do kill "$p"; wait "$p" 2>/dev/null || true; done
load_pids=()

"$vedron" render --settings "$work/heaviest.gen" --seconds "$seconds" --output "$work/rendered.wav"
data_at=$(grep -obUa data "$work/rendered.wav" | head -n 1 | cut -d: -f1)
tail -c +$((data_at + 9)) "$work/rendered.wav" >"$work/rendered.raw"

first_sound() { od -An -v -t d2 -w2 "$1" | awk '!found && $1 != 0 { print NR - 1; found = 1 } END { if (!found) print -1 }'; }
# Runs of at least gap_samples zero samples: "COUNT [at S.SS s (N samples) ...]" for the first ten.
gaps() {
  od -An -v -t d2 -w2 "$1" | awk -v n="$gap_samples" '
    $1 == 0 { run++; next }
    { if (run >= n && ++g <= 10) at = at sprintf(" at %.2f s (%d samples)", (NR - 1 - run) / 48000, run); run = 0 }
    END { if (run >= n && ++g <= 10) at = at sprintf(" at %.2f s (%d samples)", (NR - run) / 48000, run); print g + 0 at }'
}
rec_at=$(first_sound "$work/recorded.raw")
ren_at=$(first_sound "$work/rendered.raw")
length=$(($(stat -c %s "$work/rendered.raw") - ren_at * 2))
tail -c +$((ren_at * 2 + 1)) "$work/rendered.raw" >"$work/expected.raw"
dd if="$work/recorded.raw" of="$work/heard.raw" iflag=skip_bytes,count_bytes bs=65536 \
  skip=$((rec_at * 2)) count="$length" status=none
heard=$(stat -c %s "$work/heard.raw")
# Differing samples (bytes compared in pairs: a sample differs when either byte does).
# (cmp -l lists the differing bytes in order; a sample counts once.)
mismatched=$(cmp -l "$work/expected.raw" "$work/heard.raw" 2>/dev/null |
  awk '{ i = int(($1 - 1) / 2); if (i != last) { n++; last = i } } END { print n + 0 }') || true
missing=$(((length - heard) / 2))
heard_gaps=$(gaps "$work/heard.raw")
gaps_heard=${heard_gaps%% *}
gaps_expected=$(gaps "$work/expected.raw")
gaps_expected=${gaps_expected%% *}

echo "soak: $minutes min ($took s) of the heaviest chain under load on $cores cores"
echo "  play exit status:     $status$( [[ -s $work/play.err ]] && echo " ($(tr '\n' ' ' <"$work/play.err"))")"
echo "  samples compared:     $((length / 2)) (missing at the end: $missing)"
echo "  underruns (gaps of $gap_samples+ zero samples): $((gaps_heard - gaps_expected))"
[[ $gaps_heard -eq 0 ]] || echo "    gaps in the recording:${heard_gaps#* }"
echo "  load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "  mismatched samples:   $mismatched"
[[ $status -eq 0 && $missing -eq 0 && $mismatched -eq 0 && $gaps_heard -eq $gaps_expected ]]
