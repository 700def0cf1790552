#!/usr/bin/env bash
# The measuring pipe end to end: `vedron render --prbs N | vedron demod |
# vedron bert` with no bit errors on clean signals (orders 7, 15 and 23, and
# differential keying decoded), the soft values' size, and demod's refusals.
#
# Usage: demod_pipe.sh PATH/TO/vedron
set -euo pipefail

vedron=${1:?usage: demod_pipe.sh PATH/TO/vedron}
fail() { echo "FAILED: $*" >&2; exit 1; }
trap 'echo "FAILED: command at line $LINENO of $0" >&2' ERR
ok() { echo "ok: $*"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vedron-demod.XXXXXX")
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config

# The keyed carrier alone: 1800 Hz, keying on, no band-pass filter.
cat >"$work/bpsk.gen" <<'GEN'
[phase-shift keying]
Carrier=1800
Amp=16000
Phase=1
isBPF=0
isCos=1
isSin=0
Set01=40 40
Is01=1
GEN

# A JSON report's whole-number key.
key() { sed -n "s/.*\"$2\": \\(-\\{0,1\\}[0-9]*\\).*/\\1/p" "$1"; }

for order in 7 15 23; do
  "$vedron" render --settings "$work/bpsk.gen" --prbs "$order" --baud 1200 --seconds 12 --skip-lead-in \
      --output - --format raw 2>/dev/null \
    | "$vedron" demod - --rate 48000 --carrier 1800 --baud 1200 2>"$work/demod.err" \
    | "$vedron" bert --prbs "$order" --json "$work/r.json" 2>/dev/null
  [[ $(key "$work/r.json" errors) == 0 ]] || fail "PRBS$order: $(cat "$work/r.json")"
  bits=$(key "$work/r.json" bits)
  (( bits > 13000 )) || fail "PRBS$order: only $bits bits compared"
  grep -q "0 losses of lock" "$work/demod.err" || fail "PRBS$order: $(cat "$work/demod.err")"
  ok "render --prbs $order | demod | bert: $bits bits, 0 errors"
done

# Differential keying, decoded: never inverted, whatever the loop's lock point.
"$vedron" render --settings "$work/bpsk.gen" --prbs 15 --baud 1200 --differential --seconds 8 --skip-lead-in \
    --freq-offset 30 --output "$work/d.wav" 2>/dev/null
"$vedron" demod "$work/d.wav" --carrier 1800 --baud 1200 --differential --bit-format packed --output "$work/d.bits" \
    2>/dev/null
"$vedron" bert "$work/d.bits" --prbs 15 --bit-format packed --json "$work/d.json" 2>/dev/null
[[ $(key "$work/d.json" errors) == 0 ]] || fail "differential: $(cat "$work/d.json")"
grep -q '"inverted": false' "$work/d.json" || fail "differential decoding came out inverted"
ok "render --differential | demod --differential | bert: 0 errors, not inverted"

# Soft values: one 32-bit float per bit.
"$vedron" demod "$work/d.wav" --carrier 1800 --baud 1200 --soft --output "$work/d.f32" 2>/dev/null
bytes=$(stat -c %s "$work/d.f32")
(( bytes % 4 == 0 && bytes / 4 > 9000 )) || fail "soft output of $bytes bytes"
ok "--soft: $((bytes / 4)) floats"

# Refusals: exit 2 with the reason.
set +e
"$vedron" demod "$work/d.wav" --baud 1200 2>"$work/e1"; s1=$?
"$vedron" demod "$work/d.wav" --carrier 1800 --baud 20000 2>"$work/e2"; s2=$?
"$vedron" demod "$work/d.wav" --carrier 1800 --baud 1200 --soft --bit-format packed 2>"$work/e3"; s3=$?
"$vedron" demod "$work/missing.wav" --carrier 1800 --baud 1200 2>"$work/e4"; s4=$?
set -e
[[ $s1 == 2 ]] && grep -q "carrier is missing" "$work/e1" || fail "no carrier: $s1 $(cat "$work/e1")"
[[ $s2 == 2 ]] || fail "baud 20000: $s2 $(cat "$work/e2")"
[[ $s3 == 2 ]] || fail "--soft with --bit-format: $s3 $(cat "$work/e3")"
[[ $s4 == 1 ]] || fail "missing file: $s4 $(cat "$work/e4")"
ok "refusals"
