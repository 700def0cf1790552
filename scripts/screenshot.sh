#!/usr/bin/env bash
# Takes a screenshot of the window under a private X server (Xvfb) with a
# fresh settings store, after a few seconds of a running stream when a sound
# device is there. Usage: scripts/screenshot.sh [OUT.png] (docs/screenshot.png)
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-docs/screenshot.png}"
scripts/deps.sh test >/dev/null
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DVEDRON_TESTS=OFF >/dev/null
cmake --build build/release --target vedron -j"$(nproc)" >/dev/null
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
mkdir -p "$(dirname "$out")"
XDG_CONFIG_HOME="$config" xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  build/release/vedron 2>/dev/null & pid=$!
  sleep 3
  id=$(xwininfo -root -tree | grep "Кальвер Ведрон" | head -1 | cut -d" " -f6)
  import -window "$id" "$0"
  kill -TERM $pid; wait $pid' "$out"
echo "$out"
