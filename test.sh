#!/usr/bin/env bash
# Installs what is missing, builds the tests with AddressSanitizer and
# UndefinedBehaviorSanitizer (warnings are errors), runs every test through
# ctest, checks the format, runs the sound path's tests under ThreadSanitizer
# and each fuzz target for FUZZ_SECONDS (25).
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh test
scripts/check_format.sh
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DVEDRON_SANITIZE=ON -DVEDRON_WERROR=ON -DVEDRON_BENCH=OFF >/dev/null
cmake --build build/asan -j"$(nproc)"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
(cd build/asan && ctest --output-on-failure -j"$(nproc)")
scripts/tsan.sh
scripts/fuzz.sh "${FUZZ_SECONDS:-25}"
