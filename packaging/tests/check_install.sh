#!/usr/bin/env bash
# `cmake --install` puts every file where a desktop looks for it, and the
# installed desktop entry names the installed program and icon.
# Usage: check_install.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
want=(
  bin/vedron
  libexec/vedron/vedron-plot
  libexec/vedron/vedron-window
  share/applications/vedron.desktop
  share/bash-completion/completions/vedron
  share/doc/vedron/examples/example.gen
  share/doc/vedron/examples/prbs1800.gen
  share/icons/hicolor/128x128/apps/vedron.png
  share/icons/hicolor/16x16/apps/vedron.png
  share/icons/hicolor/256x256/apps/vedron.png
  share/icons/hicolor/32x32/apps/vedron.png
  share/icons/hicolor/48x48/apps/vedron.png
  share/icons/hicolor/64x64/apps/vedron.png
  share/icons/hicolor/scalable/apps/vedron.svg
  share/man/man1/vedron.1
  share/metainfo/org.varno.vedron.metainfo.xml
  share/mime/packages/vedron.xml
)
got=$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
if [[ $got != "$(printf '%s\n' "${want[@]}" | LC_ALL=C sort)" ]]; then
  diff <(printf '%s\n' "${want[@]}" | LC_ALL=C sort) <(printf '%s\n' "$got") >&2 || true
  exit 1
fi
# Each PNG has the size its folder says.
for size in 16 32 48 64 128 256; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/vedron.png"
  file "$png" | grep -q "PNG image data, $size x $size," || { file "$png" >&2; exit 1; }
done
desktop="$prefix/share/applications/vedron.desktop"
desktop-file-validate "$desktop"
grep -qx 'Exec=vedron %f' "$desktop"
grep -qx 'Icon=vedron' "$desktop"
grep -qx 'MimeType=application/x-vedron-gen;' "$desktop"
grep -q '<mime-type type="application/x-vedron-gen">' "$prefix/share/mime/packages/vedron.xml"
"$prefix/bin/vedron" --version | grep -qx 'vedron [0-9.]*'
# The caches a desktop reads are made from the installed files without complaint.
update-desktop-database "$prefix/share/applications"
grep -q 'application/x-vedron-gen=vedron.desktop' "$prefix/share/applications/mimeinfo.cache"
XDG_DATA_DIRS="$prefix/share" update-mime-database "$prefix/share/mime"
grep -q 'application/x-vedron-gen' "$prefix/share/mime/types"
# The installed command line finds the plot's program in the library folder.
plots=$(mktemp -d)
trap 'rm -rf "$prefix" "$plots"' EXIT
"$prefix/bin/vedron" sweep --prbs 7 --ebn0 10:10:1 --channel awgn --errors 1 --max-bits 2000 \
  --output "$plots/s" >/dev/null
file "$plots/s.png" | grep -q 'PNG image data'
