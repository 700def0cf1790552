#!/usr/bin/env bash
# Makes the README's pictures of the channel:
#  - docs/waterfall-poor.png: the spectrum window's waterfall of a keyed
#    carrier through the "poor" channel (two paths 2 ms apart, 1 Hz spread),
#    one minute of `vedron render` fed buffer by buffer under Xvfb;
#  - docs/rayleigh.png: the measured distribution of the power of a plain
#    1000 Hz carrier through the "flat" channel (one path, 1 Hz spread), ten
#    minutes, against the Rayleigh curve.
# Usage: scripts/channel_pictures.sh [OUT_DIR] (default docs;
#        BUILD_DIR picks the build folder, default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
outdir=$(realpath -m "${1:-docs}")
build=${BUILD_DIR:-build/release}
scripts/deps.sh test >/dev/null
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVEDRON_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target vedron vedron_spectrum_shot vedron_rayleigh_plot -j"$(nproc)" >/dev/null
mkdir -p "$outdir"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The waterfall: a 1500 Hz carrier keyed by PRBS 9 at 300 bit/s, band-pass
# 2500 Hz wide, through "poor" with noise 30 dB down in 3 kHz, shown
# "Около несущей". The 60 s fill the waterfall's 240 rows; the two paths'
# notches, 500 Hz apart, wander through the band as the paths fade.
"$build/vedron" render --settings examples/example.gen --carrier 1500 --prbs 9 --baud 300 \
  --channel poor --channel-seed 7 --snr 30 --noise-bandwidth 3000 \
  --seconds 60 --skip-lead-in --output "$work/poor.wav"
xvfb-run -a -s "-screen 0 1024x768x24" \
  "$build/app/vedron_spectrum_shot" "$work/poor.wav" "$outdir/waterfall-poor.png" carrier 1500 waterfall \
  2>/dev/null
echo "$outdir/waterfall-poor.png"

# The distribution: the plain carrier (keying off), well below full scale so
# that the fading's peaks are not clipped, 10 ms windows.
"$build/vedron" render --settings examples/example.gen --set Phase=0 --carrier 1000 --amp 3000 \
  --channel flat --channel-seed 7 --seconds 600 --skip-lead-in --output "$work/flat.wav"
"$build/app/vedron_rayleigh_plot" "$work/flat.wav" "$outdir/rayleigh.png" 480 \
  "measured: 600 s of the \"flat\" channel (1 Hz)"
echo "$outdir/rayleigh.png"
