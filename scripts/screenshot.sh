#!/usr/bin/env bash
# Takes a screenshot of the window under a private X server (Xvfb) with a
# fresh settings store, a few seconds after pressing Start on a private
# PulseAudio null sink (without a sound server the picture shows the idle
# window). Usage: scripts/screenshot.sh [OUT.png] (default docs/screenshot.png)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$(realpath -m "${1:-docs/screenshot.png}")
scripts/deps.sh test >/dev/null
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DVEDRON_TESTS=OFF >/dev/null
cmake --build build/release --target vedron -j"$(nproc)" >/dev/null
mkdir -p "$(dirname "$out")"

source scripts/private_pulse.sh
private_pulse_session screenshot || echo "no sound server: the window is shown idle" >&2

xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  "$0/build/release/vedron" 2>/dev/null & pid=$!
  sleep 2
  id=$(xwininfo -root -tree | grep "Кальвер Ведрон" | head -1 | awk "{print \$1}")
  height=$(xwininfo -id "$id" | awk "/Height:/ {print \$2}")
  menu=$((height - 474))                                  # the menu bar above the client area
  xdotool mousemove --window "$id" 765 $((235 + menu)) click 1   # Start
  xdotool mousemove --window "$id" 400 100
  sleep 3
  import -window "$id" "$1"
  kill -TERM $pid; wait $pid' "$root" "$out"
echo "$out"
