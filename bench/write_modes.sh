#!/usr/bin/env bash
# A render's 57.6 MB written four ways (bench/write_modes.cpp), in turn,
# round after round, each to a new file in OUTPUT_DIR (default: a folder
# beside the others in the temporary folder's file system); the file before
# is removed and the file system synced outside the timing. Prints each
# round, then per mode the median (range) of the writes' time, the closing
# fsync's and the system CPU time, in milliseconds.
#
# Usage: bench/write_modes.sh [ROUNDS]   (default 7)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-7}"
work=$(mktemp -d)
out=$(mktemp -d "${OUTPUT_DIR:-${TMPDIR:-/tmp}}/write_modes.XXXXXX")
trap 'rm -rf "$work" "$out"' EXIT
g++ -O2 -o "$work/write_modes" bench/write_modes.cpp
modes=(started waited direct direct-waited)
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((r = 1; r <= rounds; ++r)); do
  for ((i = 0; i < ${#modes[@]}; ++i)); do
    m=${modes[$(((i + r) % ${#modes[@]}))]}
    rm -f "$out/file"
    sync -f "$out"
    "$work/write_modes" "$m" "$out/file" | tee -a "$work/results"
  done
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
for m in "${modes[@]}"; do
  for field in 3 5 7; do
    awk -v m="$m" -v f="$field" '$1 == m { print $f }' "$work/results" | sort -g |
      awk -v m="$m" -v what="$(awk -v f="$field" 'BEGIN { print f == 3 ? "writes" : f == 5 ? "closing fsync" : "system CPU" }')" \
        '{ v[NR] = $1 } END { md = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf "%-14s %-14s median %6.1f ms (range %.1f-%.1f)\n", m, what, md, v[1], v[NR] }'
  done
done
