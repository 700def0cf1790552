#!/usr/bin/env bash
# The manual page has no roff errors (mandoc) and formats without warnings (groff through man).
# Usage: check_man_page.sh MANDOC PAGE
set -euo pipefail
mandoc=$1 page=$2
"$mandoc" -T lint -W error "$page"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=all -E UTF-8 -l "$page" 2>&1 >/dev/null)
if [[ -n $warnings ]]; then
  printf '%s\n' "$warnings" >&2
  exit 1
fi
# It says what it should: the name line that apropos and whatis read.
LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q "vedron - signal generator"
