#!/usr/bin/env bash
# Every option that `vedron --help` or `vedron COMMAND --help` prints is
# written in bold (*--option*) in the manual page's source.
# Usage: check_man_options.sh VEDRON PAGE.scd
set -euo pipefail
vedron=$1 source=$2
help=$("$vedron" --help)
for command in render play devices bert demod; do help+=$'\n'$("$vedron" "$command" --help); done
# Options stand after a blank, "[", "(", "|" or "`" (not inside "16-bit" or "Ctrl-C").
mapfile -t options < <(grep -oE '(^|[][ (|`,])--?[[:alpha:]][[:alnum:]-]*' <<<"$help" | sed -E 's/^[][ (|`,]//' | sort -u)
((${#options[@]} >= 8)) || { echo "too few options found in the help texts: ${options[*]}" >&2; exit 1; }
missing=()
for option in "${options[@]}"; do
  grep -qF -- "*$option*" "$source" || missing+=("$option")
done
if ((${#missing[@]})); then
  echo "not in $source: ${missing[*]}" >&2
  exit 1
fi
