#!/usr/bin/env bash
# vedron bert in a pipe: bits from the standard input, the JSON report on the
# standard output, noise and sound fed as bits.
#
# Usage: bert_pipe.sh PATH/TO/vedron
set -euo pipefail
vedron=${1:?usage: bert_pipe.sh PATH/TO/vedron}
here=$(cd "$(dirname "$0")" && pwd)
example=$here/../../examples/example.gen
fail() { echo "FAILED: $*" >&2; exit 1; }
ok() { echo "ok: $*"; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vedron-bert.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
export XDG_CONFIG_HOME=$work/config
status_of() { local s=0; "$@" || s=$?; echo "$s"; }

# A reference of 100 bits, and 500 repetitions of it from its 37th bit on, one error.
ref=$(for ((i = 0; i < 100; i++)); do printf '%d' $(((i * i * 7 + i / 3) % 5 % 2)); done)
printf '%s\n' "$ref" >ref.txt
rx=$(for ((i = 0; i < 500; i++)); do printf '%s' "$ref"; done)
rx=${rx:36}
rx=${rx:0:20000}$([[ ${rx:20000:1} == 0 ]] && echo 1 || echo 0)${rx:20001}
json=$(printf '%s' "$rx" | "$vedron" bert --reference ref.txt --json - 2>err.txt)
[[ $json == *'"errors": 1,'* && $json == *'"sync_losses": 0,'* ]] || fail "bits from a pipe: $json $(cat err.txt)"
grep -q "1 error," err.txt || fail "summary: $(cat err.txt)"
ok "bits from the standard input, the report on the standard output"

s=$(status_of "$vedron" bert - --reference - </dev/null 2>err.txt)
[[ $s == 2 ]] && grep -q "cannot hold both" err.txt || fail "both from standard input: $s $(cat err.txt)"
ok "the bits and the reference cannot both be the standard input"

s=$(head -c 20000 /dev/urandom | status_of "$vedron" bert --prbs 9 --bit-format packed 2>err.txt)
[[ $s == 1 ]] && grep -q "no PRBS9 in 160,000 bits" err.txt || fail "noise: $s $(cat err.txt)"
ok "noise: no sync, exit 1, what was seen"

# The render ends with 141 when bert stops reading.
s=$({ "$vedron" render --settings "$example" --seconds 1 --output - 2>/dev/null || true; } |
  status_of "$vedron" bert --prbs 9 --bit-format unpacked 2>err.txt)
[[ $s == 2 ]] && grep -q "this is a WAV file" err.txt || fail "a WAV as bits: $s $(cat err.txt)"
ok "a WAV fed as bits is named and refused"
