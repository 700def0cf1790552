#!/usr/bin/env bash
# Builds the Debian package (cpack -G DEB) from a Release tree, installs it
# with apt-get into a fresh minimal Debian 12 root and checks the installed
# program there: its version, a render compared byte for byte with the build
# tree's, the desktop entry, the metainfo, the manual page, the MIME type of a
# ".gen" file and the application that opens it, and the window opening a
# file named on its command line.
#
# Needs root (chroot, mounts) and the network (debootstrap, apt-get); takes
# minutes, so ./test.sh does not run it. The debootstrapped root is kept in
# build/pkgcheck/base and the downloaded packages in build/pkgcheck/apt-archives,
# so a second run is quick; each run installs into a new copy of the base.
# Usage: scripts/check_package.sh    (DEBIAN_MIRROR overrides the mirror)
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ $(id -u) -ne 0 ]]; then exec sudo --preserve-env=DEBIAN_MIRROR "$0" "$@"; fi

top=$PWD
work=$top/build/pkgcheck
build=$work/release
base=$work/base
root=$work/root
archives=$work/apt-archives
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}

step() { printf '\n== %s\n' "$*" >&2; }
failures=0
check() {  # check DESCRIPTION COMMAND...: runs the command, reports and counts a failure
  local what=$1
  shift
  if "$@"; then
    printf 'ok   %s\n' "$what" >&2
  else
    printf 'FAIL %s\n' "$what" >&2
    failures=$((failures + 1))
  fi
}

step "tools"
scripts/deps.sh build
if ! command -v debootstrap >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap >&2
fi

step "Release build and package"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVEDRON_TESTS=OFF -DVEDRON_BENCH=OFF >/dev/null
cmake --build "$build" -j2 >/dev/null
rm -f "$build"/vedron_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/vedron_*.deb)
deb=${debs[0]}
dpkg-deb --field "$deb" Package Version Architecture Depends Recommends Section >&2
"$build/vedron" render --settings examples/example.gen --seconds 2 --output "$work/build-tree.wav"

step "minimal Debian 12 root"
if [[ ! -e $base/.vedron-base-complete ]]; then
  rm -rf "$base.tmp"
  debootstrap --variant=minbase bookworm "$base.tmp" "$mirror" >&2
  touch "$base.tmp/.vedron-base-complete"
  mv "$base.tmp" "$base"
fi
mounts=()
cleanup() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[i]}" 2>/dev/null || true; done
  rm -rf "$root"
}
trap cleanup EXIT
rm -rf "$root"
cp -a "$base" "$root"
mkdir -p "$archives/partial"
bind() {  # bind SOURCE TARGET-IN-ROOT [mount options...]
  mount "${@:3}" "$1" "$root$2"
  mounts+=("$root$2")
}
bind proc /proc -t proc
bind sysfs /sys -t sysfs
bind /dev /dev --bind
bind /dev/pts /dev/pts --bind
bind "$archives" /var/cache/apt/archives --bind
cp /etc/resolv.conf "$root/etc/resolv.conf"
echo "deb $mirror bookworm main" >"$root/etc/apt/sources.list"
cp "$deb" examples/example.gen "$root/tmp/"
cp examples/example.gen "$root/tmp/params.gen"

in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}
step "install: the checking tools first, then the package, so that its files reach the caches through the triggers"
in_root apt-get update -q >&2
in_root apt-get install -y -q --no-install-recommends desktop-file-utils appstream man-db shared-mime-info \
  xdg-utils libfile-mimeinfo-perl >&2
in_root sh -c 'cd /tmp && apt-get install -y -q ./vedron_*.deb' >&2

step "checks in the root"
version=$(in_root vedron --version)
check "vedron --version: $version" test "$version" = "vedron $(sed -nE 's/^project\(vedron VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)"
in_root vedron render --settings /tmp/example.gen --seconds 2 --output /tmp/installed.wav
check "render equals the build tree's byte for byte" cmp "$work/build-tree.wav" "$root/tmp/installed.wav"
check "desktop-file-validate" in_root desktop-file-validate /usr/share/applications/vedron.desktop
check "appstreamcli validate" in_root appstreamcli validate /usr/share/metainfo/org.varno.vedron.metainfo.xml
check "man -l" sh -c "chroot '$root' env MANWIDTH=80 man -l /usr/share/man/man1/vedron.1 | grep -q 'vedron - signal generator'"
check "man vedron (the index)" sh -c "chroot '$root' env MANWIDTH=80 man vedron | grep -q 'vedron render'"
filetype=$(in_root xdg-mime query filetype /tmp/params.gen)
check "xdg-mime query filetype params.gen: $filetype" test "$filetype" = application/x-vedron-gen
default=$(in_root xdg-mime query default application/x-vedron-gen)
check "xdg-mime query default application/x-vedron-gen: $default" test "$default" = vedron.desktop
for size in 16x16 32x32 48x48 64x64 128x128 256x256 scalable; do
  check "icon $size" test -n "$(ls "$root/usr/share/icons/hicolor/$size/apps/" | grep -x 'vedron\.\(png\|svg\)')"
done
check "bash completion" test -f "$root/usr/share/bash-completion/completions/vedron"
# The window, on Qt's offscreen platform, loads the file named on its command
# line; SIGTERM closes it, which stores the settings it shows.
in_root timeout -s TERM 5 vedron -platform offscreen /tmp/example.gen >/dev/null 2>&1 || true
check "the window opened example.gen" grep -qx 'Carrier=18000' "$root/root/.config/Varno/settings.ini"

if ((failures)); then
  printf '\n%d check(s) failed\n' "$failures" >&2
  exit 1
fi
printf '\nall checks passed on a fresh Debian 12 root\n' >&2
