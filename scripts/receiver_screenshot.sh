#!/usr/bin/env bash
# Takes the picture of "Вид" -> "Приёмник": the window plays a noisy PRBS9
# through a slowly fading HF channel into a private PulseAudio null sink, the receiver
# window (opened from the menu) listens to the sink's monitor for a while,
# and the receiver window is captured, under a private X server (Xvfb).
# Usage: scripts/receiver_screenshot.sh [OUT.png] [SECONDS (60)]
#        (default docs/receiver.png; BUILD_DIR picks the build folder,
#         default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$(realpath -m "${1:-docs/receiver.png}")
listen=${2:-60}
build=$(realpath "${BUILD_DIR:-build/release}")
scripts/deps.sh test >/dev/null
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVEDRON_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target vedron -j"$(nproc)" >/dev/null
mkdir -p "$(dirname "$out")"

source scripts/private_pulse.sh
private_pulse_session receiver-shot || { echo "the private PulseAudio daemon did not start" >&2; exit 1; }
# The example signal at a level that leaves the noise room, with noise and
# slow fading (the "good" channel): errored seconds in the fades, clean ones
# between them.
{ cat examples/prbs1800.gen; printf 'Noise=ebn0\nNoiseDb=10\nNoiseSeed=3\nChannel=good\n'; } |
  sed 's/^Amp=.*/Amp=4000/' >"$work/signal.gen"

xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  set -euo pipefail
  "$0/vedron" "$2" 2>"$3/window.err" & pid=$!
  sleep 3
  id=$(xwininfo -root -tree | grep "Кальвер Ведрон" | head -1 | awk "{print \$1}")
  height=$(xwininfo -id "$id" | awk "/Height:/ {print \$2}")
  menu=$((height - 474))                                    # the menu bar above the client area
  xdotool mousemove --window "$id" 765 $((235 + menu)) click 1   # Start
  sleep 1
  xdotool mousemove --window "$id" 65 $((menu / 2)) click 1     # "Вид"
  sleep 0.5
  xdotool key Down Down Down Return                             # "Приёмник"
  sleep 3
  rid=$(xwininfo -root -tree | grep "\"Приёмник\"" | head -1 | awk "{print \$1}")
  [[ -n $rid ]] || { echo "the receiver window did not open" >&2; exit 1; }
  # "Слушать": the first button under the five rows of settings.
  xdotool mousemove --window "$rid" 50 161 click 1
  sleep "$4"
  import -window "$rid" "$1"
  kill -TERM $pid; wait $pid || true' "$build" "$out" "$work/signal.gen" "$work" "$listen"
echo "$out"
