#!/usr/bin/env bash
# Installs the Debian packages that are missing from the given list.
# Usage: scripts/deps.sh build|test
set -euo pipefail

BUILD_PKGS=(cmake make g++ pkg-config qt6-base-dev libgl-dev portaudio19-dev libpulse-dev libsndfile1-dev
            libasound2-plugins fonts-dejavu-core libbenchmark-dev libhwy-dev)
TEST_PKGS=(libgtest-dev libgmock-dev pulseaudio pulseaudio-utils alsa-utils xvfb xauth x11-utils xdotool
           imagemagick sox)
# The manual page and icons are made in the build; the tests validate the installed files.
BUILD_PKGS+=(scdoc librsvg2-bin)
# Qt's own dialogs and buttons in the system's language.
BUILD_PKGS+=(qt6-translations-l10n)
# The spectrum window's transforms.
BUILD_PKGS+=(libfftw3-dev)
# The sweep's plot: Qt Charts (which needs Qt's OpenGL module to be found) and SVG output.
BUILD_PKGS+=(qt6-charts-dev libqt6opengl6-dev qt6-svg-dev)
# The command line's option parser (header-only).
BUILD_PKGS+=(libcli11-dev)
# SHA-256 for the signal core's reference digests.
TEST_PKGS+=(nettle-dev)
TEST_PKGS+=(desktop-file-utils appstream mandoc man-db libxml2-utils shared-mime-info libglib2.0-bin bash-completion file)
# The sweep's plan run locally, as on a cluster.
TEST_PKGS+=(parallel)
# The same plan as a Slurm job array on a private single-node Slurm (scripts/slurm_sweep.sh).
TEST_PKGS+=(slurm-wlm munge bc)
# The fuzz targets (clang's libFuzzer), the format check, `script` for the terminal test.
TEST_PKGS+=(clang libclang-rt-14-dev clang-format bsdutils)

pkgs=("${BUILD_PKGS[@]}")
if [[ "${1:-build}" == test ]]; then pkgs+=("${TEST_PKGS[@]}"); fi

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]} == 0)); then exit 0; fi

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO=sudo; fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q >&2
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
