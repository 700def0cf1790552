#!/usr/bin/env bash
# The bash completion offers the commands, each command's options (as its
# help text lists them, without those already given), ".gen" files and the
# channel command's sound files.
# Usage: check_completion.sh VEDRON COMPLETION EXAMPLES_DIR
set -uo pipefail
vedron=$1 completion=$2 examples=$3
source /usr/share/bash-completion/bash_completion || exit 1
source "$completion" || exit 1
PATH="$(dirname "$vedron"):$PATH"
cd "$(dirname "$examples")" || exit 1

# Prints what a TAB at the end of the line offers, sorted, separated by blanks.
offered() {
  COMP_LINE=$1
  COMP_POINT=${#COMP_LINE}
  read -ra COMP_WORDS <<<"$COMP_LINE"
  [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _vedron vedron "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' '
}

failures=0
expect() {
  local got
  got=$(offered "$1")
  if [[ $got != "$2" ]]; then
    printf 'vedron completion of "%s": got "%s", want "%s"\n' "$1" "$got" "$2" >&2
    failures=$((failures + 1))
  fi
}
name=$(basename "$examples")
expect "vedron ren" "render"  # "re" also offers the source folder receiver/
expect "vedron ber" "bert"
expect "vedron patt" "pattern"
expect "vedron --" "--help --version"
expect "vedron $name/" "$name/example.gen $name/prbs1800.gen"
expect "vedron he" "help"
expect "vedron help pl" "play"
expect "vedron render --channel cu" "custom"
expect "vedron render --noise " "off"
expect "vedron render --se" "--seconds --seed --set --settings"
expect "vedron render --seconds 2 --o" "--output --output-dir"
expect "vedron render --settings $name/ex" "$name/example.gen"
expect "vedron render --settings=$name/ex" "$name/example.gen"
# Options already given are not offered again; the others are.
given=$(offered "vedron render --settings $name/example.gen --seconds 2 --output x.wav --")
for option in --settings --seconds --output; do
  [[ " $given " != *" $option "* ]] || { echo "offered $option again: $given" >&2; failures=$((failures + 1)); }
done
[[ " $given " == *" --buffers "* ]] || { echo "--buffers not offered: $given" >&2; failures=$((failures + 1)); }
expect "vedron play --de" "--defaults --device"
expect "vedron play --dev" "--device"
expect "vedron devices -" "--backend --help --inputs"
expect "vedron -platform off" "offscreen"
# The channel's input and output are sound files.
sounds=$(mktemp -d)
touch "$sounds/tx.wav" "$sounds/rx.flac" "$sounds/notes.txt" "$sounds/raw.pcm"
expect "vedron channel $sounds/" "$sounds/raw.pcm $sounds/rx.flac $sounds/tx.wav"
expect "vedron render --output $sounds/" "$sounds/raw.pcm $sounds/rx.flac $sounds/tx.wav"
expect "vedron channel $sounds/tx.wav --cl" "--clock-ppm"
rm -r "$sounds"
exit $((failures > 0))
