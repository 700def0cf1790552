#!/usr/bin/env bash
# Takes the picture of the spectrum window: three seconds of a parameter file
# rendered by `vedron render`, fed buffer by buffer into the window under a
# private X server (Xvfb), shown around the carrier with the marker on it.
# Usage: scripts/spectrum_screenshot.sh [OUT.png] [SETTINGS.gen]
#        (defaults docs/spectrum.png and examples/example.gen;
#         BUILD_DIR picks the build folder, default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-docs/spectrum.png}")
settings=$(realpath "${2:-examples/example.gen}")
build=${BUILD_DIR:-build/release}
scripts/deps.sh test >/dev/null
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVEDRON_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target vedron vedron_spectrum_shot -j"$(nproc)" >/dev/null
mkdir -p "$(dirname "$out")"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/vedron" render --settings "$settings" --seconds 3 --output "$work/sound.wav"
carrier=$(sed -n 's/^[[:space:]]*[Cc]arrier[[:space:]]*=[[:space:]]*\([0-9]*\).*/\1/p' "$settings" | head -1)
xvfb-run -a -s "-screen 0 1024x768x24" \
  "$build/app/vedron_spectrum_shot" "$work/sound.wav" "$out" carrier "${carrier:-1000}"
echo "$out"
