#!/usr/bin/env bash
# `vedron FILE` opens the window with the file loaded, past Qt's own options;
# a missing file, two files and a mistyped command are refused before any
# window opens.
#
# Usage: window_arguments.sh PATH/TO/vedron
set -euo pipefail

vedron=${1:?usage: window_arguments.sh PATH/TO/vedron}
here=$(cd "$(dirname "$0")" && pwd)
example=$here/../../examples/example.gen

fail() { echo "FAILED: $*" >&2; exit 1; }
ok() { echo "ok: $*"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vedron-window.XXXXXX")
pid=
cleanup() {
  if [[ -n $pid ]]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
source "$here/../../scripts/private_pulse.sh"
private_sound_world "$work"
unset DISPLAY
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/../../scripts/lsan.supp}:print_suppressions=0"
cd "$work"

# --- refused before the window: exit status and the first line on stderr
status_of() { local s=0; "$@" 2>err || s=$?; echo "$s $(head -n1 err)"; }
while IFS='|' read -r want args; do
  read -ra argv <<<"$args"
  got=$(status_of "$vedron" "${argv[@]}")
  [[ $got == "$want" ]] || fail "vedron $args: got '$got', want '$want'"
done <<'CASES'
1 vedron: settings file 'missing.gen' does not exist|missing.gen
1 vedron: settings file 'missing.GEN' does not exist|-platform offscreen missing.GEN
1 vedron: settings file '-x.gen' does not exist|-- -x.gen
2 vedron: one file at a time ('a.gen', 'b.gen')|a.gen b.gen
2 vedron: unknown command 'rendr'|rendr
2 vedron: unknown option '-v'|-v
2 vedron: unknown option '-V'|-V
2 vedron: unknown option '-x'|-x params.gen
CASES
ok "a missing file, two files, a mistyped command and an unknown short option are refused"
s=0; "$vedron" -v 2>err || s=$?
[[ $s -eq 2 && $(sed -n 2p err) == "vedron: did you mean --version?" ]] || fail "vedron -v: $s, $(cat err)"

# --- no display and no platform chosen: one line and exit status 1, before
# Qt (which would abort with status 134)
no_display="vedron: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); 'vedron render' and 'vedron play' work without one"
for args in "" "params.gen"; do
  s=0
  env -u DISPLAY -u QT_QPA_PLATFORM WAYLAND_DISPLAY= "$vedron" $args 2>err || s=$?
  [[ $s -eq 1 && $(cat err) == "$no_display" ]] ||
    fail "vedron $args without a display: exit status $s, stderr '$(cat err)'"
done
ok "without a display the window says so in one line"

# --- an existing file, whatever its name, after a Qt option: loaded into the
# window, which stores what it shows when SIGTERM closes it
# The window catches SIGTERM from just before it shows; a loaded machine may
# take many seconds to get there, so wait for the handler rather than a time.
catches_sigterm() {
  local mask
  mask=$(sed -n 's/^SigCgt:[[:space:]]*//p' "/proc/$1/status" 2>/dev/null) || return 1
  [[ -n $mask ]] && (((0x$mask >> 14) & 1))
}
cp "$example" params
"$vedron" -platform offscreen params 2>window.err &
pid=$!
for ((i = 0; i < 1200; i++)); do
  catches_sigterm "$pid" && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if ! catches_sigterm "$pid"; then
  s=0; wait "$pid" || s=$?
  pid=
  fail "the window did not come up in 120 s (exit status $s: $(cat window.err))"
fi
sleep 1  # the file is loaded by the first turn of the event loop
kill -TERM "$pid"
s=0; wait "$pid" || s=$?
pid=
[[ $s -eq 0 ]] || fail "window with a file: exit status $s ($(cat window.err))"
grep -qx 'Carrier=18000' "$XDG_CONFIG_HOME/Varno/settings.ini" ||
  fail "the window did not load the file: $(grep -i carrier "$XDG_CONFIG_HOME/Varno/settings.ini")"
ok "vedron -platform offscreen FILE loads the file into the window"
