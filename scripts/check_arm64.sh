#!/usr/bin/env bash
# Cross-builds the Qt-free signal core (dsp/, synth/ and the folders beside
# them that need no Qt) for 64-bit ARM with Debian's cross compiler and the
# arm64 multiarch packages, and runs its tests under qemu-user: first on an
# emulated processor with NEON alone (Cortex-A72), then the reference digests
# again on one with SVE and SVE2 (QEMU's "max"), so that the same samples come
# out whichever vector instructions Highway picks there.
#
# Installs what it needs with apt-get (adds the arm64 architecture to dpkg);
# needs root (or sudo) and the network on its first run. Takes many minutes
# (the 500 s reference renders run emulated), so ./test.sh does not run it.
# The build is in build/arm64; the log of the tests in build/arm64/check.log.
# Usage: scripts/check_arm64.sh
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
build=$top/build/arm64
sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo=sudo; fi

step() { printf '\n== %s\n' "$*" >&2; }

step "tools and arm64 packages"
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $sudo dpkg --add-architecture arm64
  $sudo apt-get update -q >&2
fi
pkgs=(cmake make pkg-config g++-aarch64-linux-gnu qemu-user
      libhwy-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64 nettle-dev:arm64)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]} > 0)); then
  echo "Installing: ${missing[*]}" >&2
  $sudo apt-get update -q >&2
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
fi

step "configure and build (aarch64-linux-gnu-g++, Release, warnings as errors)"
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
# GCC 12 warns falsely of overlapping copies where a std::string is assigned a
# literal in optimised aarch64 code (GCC bug 105651): shown, not an error.
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/arm64-toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DVEDRON_CORE_ONLY=ON -DVEDRON_BENCH=OFF -DVEDRON_WERROR=ON -DCMAKE_CXX_FLAGS=-Wno-error=restrict \
  "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
file "$build/synth/test_generator_digests" | sed 's/, BuildID.*//' >&2

log=$build/check.log
: >"$log"
# digests CPU: the reference digests on one emulated processor, side by side
# (each case names the vector instructions it ran with), timed.
digests() {
  step "reference digests under qemu-aarch64 -cpu $1"
  local start=$SECONDS
  QEMU_CPU=$1 ctest --test-dir "$build" -V -j"$(nproc)" -R GeneratorDigests |
    grep -E 'vector instructions|Passed|Failed|Expected|Which is|tests passed|tests failed' | sort -u | tee -a "$log"
  echo "reference digests, $1: $((SECONDS - start)) s" | tee -a "$log"
}

digests cortex-a72  # NEON alone
step "the other dsp/ and synth/ tests under qemu-aarch64 -cpu cortex-a72"
start=$SECONDS
QEMU_CPU=cortex-a72 ctest --test-dir "$build" --output-on-failure -j"$(nproc)" -E GeneratorDigests | tee -a "$log"
echo "the other tests, cortex-a72: $((SECONDS - start)) s" | tee -a "$log"
digests max  # Highway may pick SVE or SVE2 here
echo "arm64: all tests passed" | tee -a "$log"
