#!/usr/bin/env bash
# With the shared MIME database and Vedron's type installed, a parameter file
# is application/x-vedron-gen by its ".gen" name and by its content, where the
# database alone calls "*.gen" a Genesis ROM. (GIO, as GTK file managers use it.)
# Usage: check_mime_type.sh VEDRON_MIME_XML EXAMPLE.gen
set -euo pipefail
xml=$1 example=$2
shared=/usr/share/mime/packages/freedesktop.org.xml
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/vedron/mime/packages" "$work/home"
cp "$shared" "$xml" "$work/vedron/mime/packages/"
XDG_DATA_DIRS="$work/vedron" update-mime-database "$work/vedron/mime"
cp "$example" "$work/params.gen"
cp "$example" "$work/params"               # no extension: the content decides
printf 'plain\n' >"$work/empty.gen"         # the name decides
# A console ROM keeps its type: its header at byte 256 outweighs the name.
{ head -c 256 /dev/zero; printf 'SEGA GENESIS'; head -c 756 /dev/zero; } >"$work/rom.gen"

type_of() {  # $1 database folder, $2 file
  XDG_DATA_HOME="$work/home" XDG_DATA_DIRS="$1" gio info -a standard::content-type "$2" |
    sed -n 's/^ *standard::content-type: //p'
}
failures=0
expect() {
  local got
  got=$(type_of "$1" "$2")
  if [[ $got != "$3" ]]; then
    echo "$(basename "$2") with the database in $(basename "$1"): got '$got', want '$3'" >&2
    failures=$((failures + 1))
  fi
}
expect "$work/vedron" "$work/params.gen" application/x-vedron-gen
expect "$work/vedron" "$work/params" application/x-vedron-gen
expect "$work/vedron" "$work/empty.gen" application/x-vedron-gen
expect "$work/vedron" "$work/rom.gen" application/x-genesis-rom
exit $((failures > 0))
