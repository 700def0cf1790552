#!/usr/bin/env bash
# Speed of the signal path, each figure beside a yardstick measured in the
# same run on the same machine:
#  1. bench_fill_buffer (one core): the heaviest chain and the keying-off
#     chain against the machine's limit for this work (the band-pass
#     filter's strict-order 255-tap dot product alone), for the widest
#     instruction set and for the narrowest the dispatcher picks;
#  2. `vedron render` of 600 s of the heaviest chain (all cores, and one)
#     against SoX making 600 s of a plain sine, timed with hyperfine.
# Usage: scripts/bench_signal.sh [REPETITIONS]   (Release build in build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
reps="${1:-5}"
scripts/deps.sh build
for p in hyperfine sox; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || {
    SUDO=""; [[ $(id -u) -ne 0 ]] && SUDO=sudo
    $SUDO apt-get install -y -q --no-install-recommends "$p" >&2
  }
done
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target vedron bench_fill_buffer -j"$(nproc)" >/dev/null

widest=$(build/release/bench/bench_fill_buffer --benchmark_filter=Limit --benchmark_min_time=0.01 2>/dev/null |
         awk '/BM_Limit/ {print $NF}')
for cap in "" scalar; do
  echo "== instruction set: ${cap:-$widest (widest)}"
  VEDRON_SIMD="$cap" build/release/bench/bench_fill_buffer --benchmark_repetitions="$reps" \
      --benchmark_report_aggregates_only=true 2>/dev/null |
    awk '/_(median|min|max) / || /_mean / {
           for (i = 1; i <= NF; ++i) if ($i ~ /^samples_per_s=/) { sub("samples_per_s=", "", $i); r = $i }
           print $1, r
         }'
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed -e 's/^Invert=1/Invert=0/' session/tests/reference/heaviest_invert.gen > "$work/heaviest.gen"
echo "== 600 s of sound (28.8 M samples) to a WAV file"
hyperfine -N --warmup 1 --runs "$reps" --export-markdown "$work/render.md" \
  -n "vedron render, heaviest chain, all cores" \
  "build/release/vedron render --settings $work/heaviest.gen --seconds 600 --output $work/a.wav" \
  -n "vedron render, heaviest chain, 1 thread" \
  "build/release/vedron render --settings $work/heaviest.gen --seconds 600 --output $work/b.wav --threads 1" \
  -n "sox, plain sine" \
  "sox -n -r 48000 -b 16 -c 1 $work/c.wav synth 600 sine 1000" >/dev/null
cat "$work/render.md"
cmp "$work/a.wav" "$work/b.wav" && echo "the two renders are byte-identical"
