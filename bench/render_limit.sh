#!/usr/bin/env bash
# The whole render beside the machine's limit, measured in the same run.
#
# Builds the strict-order 255-tap FIR yardstick (../shared/bench/fir_limit.cpp,
# or FIR_LIMIT_SOURCE) with -march=native, as a measurement of this machine
# and never as shipped code, and then, round after round, runs in turn:
#   the limit on one core (its fastest shape, LIMIT_SHAPE, default L8xU6),
#   `vedron render` of 600 s of the heaviest chain (keying on, Sin branch,
#   band-pass 255 taps) to a new WAV file pinned to one core,
#   the same render over the file of the render before (a replacement: the
#   old file's blocks are freed by the rename),
#   the same render to a new file with the default threads on every core,
#   the limit on every core at once (what the machine gains from its cores).
# Each render's figure is samples per second of the whole process (start to
# exit, the file written); each round's ratio is the render's speed over the
# limit's (its own loop's figure) in that round. Before a render to a new
# file the old one is removed, outside the timing. The order alternates from
# round to round. Beside it, the one-core ratio by CPU
# seconds (the limit's loop, its process less its set-up, against the
# render's whole process), which time taken by other programs on a shared
# machine moves less. Prints each
# round, then the median and the range of the ratios.
#
# Usage: bench/render_limit.sh [ROUNDS]   (default 7; VEDRON=path/to/vedron,
#        default build/release/vedron; CORE=the core to pin to, default 0;
#        OUTPUT_DIR=the folder the WAV files go to, default a temporary folder
#        beside the others; /dev/shm leaves out the disk's own time)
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
out=$(mktemp -d "${OUTPUT_DIR:-$work}/render_limit.XXXXXX")
trap 'rm -rf "$work" "$out"' EXIT
g++ -O3 -march=native -ffp-contract=off -o "$work/fir_limit" "$source_file"
sed -e 's/^Invert=1/Invert=0/' session/tests/reference/heaviest_invert.gen >"$work/heaviest.gen"

readonly seconds=600
readonly samples=$((seconds * 48000))  # 28.8 M

# Runs a command; prints its wall and CPU (user + system) seconds.
timed() {
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >"$work/stdout"
  awk '{ printf "%s %.3f\n", $1, $2 + $3 }' "$work/time"
}
# The limit over as many samples as the render makes, on one core: its own
# figure (samples per second of its loop) and the whole process's times.
# The process's CPU seconds less those of its set-up (its scalar reference
# and one block, timed apart), so that the CPU ratio is against its loop.
limit() {
  local t s
  s=$(timed taskset -c "$core" "$work/fir_limit" 48000 "$shape")
  t=$(timed taskset -c "$core" "$work/fir_limit" "$samples" "$shape")
  awk '{ for (i = 1; i <= NF; ++i) if ($i ~ /^samples\/s=/) { sub("samples/s=", "", $i); printf "%s ", $i } }' \
    "$work/stdout"
  awk -v t="$t" -v s="$s" 'BEGIN { split(t, T, " "); split(s, S, " "); printf "%s %.3f\n", T[1], T[2] - S[2] }'
}
# The limit on every core at once (one process pinned to each), the sum of
# their loops' samples per second: what the machine itself gains from its
# other cores on this work (cores that share a physical core, or the memory,
# gain less than their number).
limit_all() {
  local c
  for c in $(seq 0 $(($(nproc) - 1))); do
    taskset -c "$c" "$work/fir_limit" "$samples" "$shape" >"$work/all.$c" &
  done
  wait
  cat "$work"/all.* | awk '{ for (i = 1; i <= NF; ++i) if ($i ~ /^samples\/s=/) { sub("samples/s=", "", $i); s += $i } }
    END { printf "%s\n", s }'
  rm -f "$work"/all.*
}
# A whole render's times to a new file; $@: what goes before the program
# (taskset ...). The file of the render before is removed first (and its
# blocks freed: the discard may take the disk a moment), outside the timing.
render() {
  rm -f "$out/out.wav"
  sync -f "$out"
  timed "$@" "$vedron" render --settings "$work/heaviest.gen" --seconds "$seconds" --output "$out/out.wav"
}
# The same, one core, over the file of the render before.
replace() {
  [[ -f $out/out.wav ]] || "$vedron" render --settings "$work/heaviest.gen" --seconds "$seconds" --output "$out/out.wav"
  sync -f "$out"
  timed taskset -c "$core" "$vedron" render --settings "$work/heaviest.gen" --seconds "$seconds" --output "$out/out.wav"
}

"$vedron" render --settings "$work/heaviest.gen" --seconds 1 --output "$out/warm.wav"  # page the program in
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "samples/s in millions (wall-clock); cpu: the one-core ratio by CPU seconds, which a loaded machine moves less"
echo "round  limit  limit-process  one-core  ratio  cpu-ratio  replacing  ratio  cpu-ratio  all-cores  ratio  limit-all-cores  ratio"
one=()
cpu=()
rep=()
repcpu=()
all=()
machine=()
for ((r = 1; r <= rounds; ++r)); do
  case $((r % 3)) in
    0) L=$(limit); A=$(render taskset -c "$core"); R=$(replace); B=$(render); M=$(limit_all) ;;
    1) A=$(render taskset -c "$core"); M=$(limit_all); R=$(replace); B=$(render); L=$(limit) ;;
    2) M=$(limit_all); B=$(render); R=$(replace); L=$(limit); A=$(render taskset -c "$core") ;;
  esac
  # L: loop rate, wall, cpu; A, R, B: wall, cpu.
  line=$(awk -v n="$samples" -v r="$r" -v l="$L" -v a="$A" -v p="$R" -v b="$B" -v m="$M" 'BEGIN {
    split(l, L, " "); split(a, A, " "); split(p, P, " "); split(b, B, " ")
    rl = L[1]; ra = n / A[1]; rp = n / P[1]; rb = n / B[1]
    printf "%5d  %5.1f  %13.1f  %8.1f  %5.3f  %9.3f  %9.1f  %5.3f  %9.3f  %9.1f  %5.3f  %15.1f  %5.3f\n",
      r, rl / 1e6, n / L[2] / 1e6, ra / 1e6, ra / rl, L[3] / A[2], rp / 1e6, rp / rl, L[3] / P[2],
      rb / 1e6, rb / rl, m / 1e6, m / rl }')
  echo "$line"
  read -r _ _ _ _ ra rc _ rp rpc _ rb _ rm <<<"$line"
  one+=("$ra")
  cpu+=("$rc")
  rep+=("$rp")
  repcpu+=("$rpc")
  all+=("$rb")
  machine+=("$rm")
done
summary() {
  printf '%s\n' "${@:2}" | sort -g | awk -v what="$1" '{ v[NR] = $1 }
    END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf "%s: median %.3f (range %.3f-%.3f, %d rounds)\n", what, m, v[1], v[NR], NR }'
}
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
summary "one core / limit (a new file)" "${one[@]}"
summary "one core / limit, by CPU seconds (a new file)" "${cpu[@]}"
summary "one core / limit, replacing the file of the render before" "${rep[@]}"
summary "one core / limit, replacing, by CPU seconds" "${repcpu[@]}"
summary "all cores / one-core limit (a new file)" "${all[@]}"
summary "the limit on all cores at once / one-core limit" "${machine[@]}"
