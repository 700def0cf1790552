#!/usr/bin/env bash
# What a sweep costs beyond the work of its points, on one core: bench_sweep's
# two cases interleaved at random, then, for each repetition, the bare loop's
# bits per second over the sweep's (1: the sweep costs nothing; 1.05: 5 %).
# Prints each ratio, the median and the range.
# Usage: scripts/bench_sweep.sh [REPETITIONS]   (Release build in build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
reps="${1:-7}"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DVEDRON_BENCH=ON >/dev/null
cmake --build build/release --target bench_sweep -j2 >/dev/null
taskset -c 0 build/release/bench/bench_sweep --benchmark_repetitions="$reps" \
    --benchmark_enable_random_interleaving=true --benchmark_format=json 2>/dev/null |
  awk -F'[:,]' '
    /"run_name"/ { gsub(/[" ]/, "", $2); name = $2 }
    /"run_type"/ { gsub(/[" ]/, "", $2); type = $2 }
    /"bits_per_s"/ && type == "iteration" {
      v = $2 + 0
      if (name ~ /BM_Sweep/) sweep[ns++] = v
      else if (name ~ /BM_Bare/) bare[nb++] = v
    }
    function median(a, n,   i, j, t, b) {
      for (i = 0; i < n; ++i) b[i] = a[i]
      for (i = 1; i < n; ++i) for (j = i; j > 0 && b[j - 1] > b[j]; --j) { t = b[j]; b[j] = b[j - 1]; b[j - 1] = t }
      return n % 2 ? b[int(n / 2)] : (b[n / 2 - 1] + b[n / 2]) / 2
    }
    END {
      lo = 1e9; hi = 0
      for (i = 0; i < ns && i < nb; ++i) {
        r[i] = bare[i] / sweep[i]; printf "repetition %d: %.4f\n", i + 1, r[i]
        if (r[i] < lo) lo = r[i]; if (r[i] > hi) hi = r[i]
      }
      printf "bare %.0f k bits/s, sweep %.0f k bits/s (medians)\n", median(bare, nb) / 1e3, median(sweep, ns) / 1e3
      printf "ratio bare / sweep: median %.4f (%.4f-%.4f)\n", median(r, i), lo, hi
    }'
