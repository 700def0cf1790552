#!/usr/bin/env bash
# The commands load no GUI library: the window (vedron-window) and a sweep's
# plot (vedron-plot) are programs of their own, so that render, play and the
# rest do not load and relocate Qt Gui, Widgets and Charts at every start.
# Usage: command_libraries.sh VEDRON
set -euo pipefail
vedron=$1
folder=$(dirname "$vedron")
loaded=$(ldd "$vedron")
if grep -E 'libQt6(Gui|Widgets|Charts|Svg|OpenGL)' <<<"$loaded" >&2; then
  echo "vedron loads the libraries above: a command would pay for the window's start-up" >&2
  exit 1
fi
# The helpers it hands work to are beside it.
for helper in vedron-window vedron-plot; do
  [[ -x $folder/$helper ]] || { echo "$helper is not beside vedron" >&2; exit 1; }
done
# The plot's program says what is wrong with its input and writes nothing.
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
if echo 'not a point' | "$folder/vedron-plot" "vedron sweep" "$out/p.png" "$out/p.svg" 2>"$out/err"; then
  echo "vedron-plot took a line that is no point" >&2
  exit 1
fi
grep -q '^vedron sweep: the plot.s point 1: ' "$out/err" || { cat "$out/err" >&2; exit 1; }
[[ ! -e $out/p.png ]] || { echo "vedron-plot wrote a plot of nothing" >&2; exit 1; }
