#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts vedron with ARGS.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh build
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DVEDRON_TESTS=OFF >/dev/null
cmake --build build/release --target vedron -j"$(nproc)" >&2
exec build/release/vedron "$@"
