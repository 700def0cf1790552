#!/usr/bin/env bash
# The whole render beside the machine's limit, measured in the same run.
#
# Builds the strict-order 255-tap FIR yardstick (../shared/bench/fir_limit.cpp,
# or FIR_LIMIT_SOURCE) with -march=native, as a measurement of this machine
# and never as shipped code, and then, round after round, runs in turn:
#   the limit on one core (its fastest shape, LIMIT_SHAPE, default L8xU6),
#   `vedron render` of 600 s of the heaviest chain (keying on, Sin branch,
#   band-pass 255 taps) to a WAV file pinned to one core,
#   the same render with the default threads on every core.
# Each figure is samples per second of the whole process (start to exit, the
# file written); each round's ratio is the render's speed over the limit's
# speed in that round. The order of the three alternates from round to round.
# Prints each round, then the median and the range of the ratios.
#
# Usage: bench/render_limit.sh [ROUNDS]   (default 7; VEDRON=path/to/vedron,
#        default build/release/vedron; CORE=the core to pin to, default 0)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-7}"
vedron="${VEDRON:-build/release/vedron}"
shape="${LIMIT_SHAPE:-L8xU6}"
core="${CORE:-0}"
source_file="${FIR_LIMIT_SOURCE:-../shared/bench/fir_limit.cpp}"
[[ -x "$vedron" ]] || { echo "no $vedron: build it first (cmake --build build/release --target vedron)" >&2; exit 2; }
[[ -f "$source_file" ]] || { echo "no $source_file (FIR_LIMIT_SOURCE)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -O3 -march=native -ffp-contract=off -o "$work/fir_limit" "$source_file"
sed -e 's/^Invert=1/Invert=0/' session/tests/reference/heaviest_invert.gen >"$work/heaviest.gen"

readonly seconds=600
readonly samples=$((seconds * 48000))  # 28.8 M

now() { date +%s.%N; }
# Samples per second of the limit over as many samples as the render makes.
limit() {
  taskset -c "$core" "$work/fir_limit" "$samples" "$shape" |
    awk '{ for (i = 1; i <= NF; ++i) if ($i ~ /^samples\/s=/) { sub("samples/s=", "", $i); print $i } }'
}
# Samples per second of a whole render; $@: what goes before the program (taskset ...).
render() {
  local t0 t1
  t0=$(now)
  "$@" "$vedron" render --settings "$work/heaviest.gen" --seconds "$seconds" --output "$work/out.wav"
  t1=$(now)
  awk -v n="$samples" -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6g\n", n / (b - a) }'
}

"$vedron" render --settings "$work/heaviest.gen" --seconds 1 --output "$work/warm.wav"  # page the program in
echo "round  limit(M/s)  one-core(M/s)  ratio  all-cores(M/s)  ratio"
one=()
all=()
for ((r = 1; r <= rounds; ++r)); do
  case $((r % 3)) in
    0) L=$(limit); A=$(render taskset -c "$core"); B=$(render) ;;
    1) A=$(render taskset -c "$core"); B=$(render); L=$(limit) ;;
    2) B=$(render); L=$(limit); A=$(render taskset -c "$core") ;;
  esac
  ra=$(awk -v a="$A" -v l="$L" 'BEGIN { printf "%.3f", a / l }')
  rb=$(awk -v b="$B" -v l="$L" 'BEGIN { printf "%.3f", b / l }')
  one+=("$ra")
  all+=("$rb")
  awk -v r="$r" -v l="$L" -v a="$A" -v ra="$ra" -v b="$B" -v rb="$rb" \
    'BEGIN { printf "%5d  %10.1f  %13.1f  %5s  %14.1f  %5s\n", r, l / 1e6, a / 1e6, ra, b / 1e6, rb }'
done
summary() {
  printf '%s\n' "${@:2}" | sort -g | awk -v what="$1" '{ v[NR] = $1 }
    END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf "%s: median %.3f (range %.3f-%.3f, %d rounds)\n", what, m, v[1], v[NR], NR }'
}
summary "one core / limit" "${one[@]}"
summary "all cores / one-core limit" "${all[@]}"
