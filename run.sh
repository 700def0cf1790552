#!/usr/bin/env bash
# Starts vedron with ARGS from a Release build; first installs what is
# missing and builds when any source is newer than the program. The caller's
# working directory is kept, so relative paths in ARGS mean what was typed.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# VEDRON_BUILD: another build folder (default build/release).
build=${VEDRON_BUILD:-$root/build/release}
bin=$build/vedron

# Up to date: the program exists and no source, CMake file or script that
# shapes the build is newer than it (one find over the tree, a few ms).
up_to_date() {
  [[ -x $bin ]] || return 1
  local newer
  newer=$(find "$root" -path "$root/build" -prune -o -path "$build" -prune -o -path "$root/.git" -prune -o \
    -type f \( -name '*.cpp' -o -name '*.h' -o -name 'CMakeLists.txt' -o -name '*.cmake' \) \
    -newer "$bin" -print -quit)
  [[ -z $newer ]]
}

if ! up_to_date; then
  "$root/scripts/deps.sh" build
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVEDRON_TESTS=OFF >/dev/null
  cmake --build "$build" --target vedron -j"$(nproc)" >&2
fi
exec "$bin" "$@"
