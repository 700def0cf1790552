#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, ASan and UBSan in their
# own build folder and runs each for SECONDS (default 25), starting from the
# seed corpus in fuzz/corpus/<name>/. New inputs go to BUILD/corpus/<name>/
# (the seeds in the repository stay as they are); a crash is saved as
# BUILD/artifacts/<name>-crash-... and ends the script with status 1.
#
# Usage: scripts/fuzz.sh [SECONDS [TARGET...]]     TARGET: pattern settings save
#        FUZZ_BUILD=DIR to build elsewhere (default build/fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-25}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(pattern settings save)
build=${FUZZ_BUILD:-build/fuzz}

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEDRON_FUZZ=ON \
  -DVEDRON_SANITIZE=ON -DVEDRON_TESTS=OFF -DVEDRON_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p "$build/artifacts"
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t"
  echo "fuzz_$t: $seconds s"
  # -timeout: one input (three buffer fills with 255 filter taps) takes well under a second.
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$t-" "$build/corpus/$t" "fuzz/corpus/$t" 2>"$build/fuzz_$t.log" || {
    tail -n 40 "$build/fuzz_$t.log" >&2
    echo "fuzz_$t failed; the input is in $build/artifacts/" >&2
    exit 1
  }
  grep -E '^stat::(number_of_executed_units|new_units_added)' "$build/fuzz_$t.log" | tr '\n' ' '
  echo
done
