#!/usr/bin/env bash
# The receiver with its adaptive equaliser through the "good" HF channel (two
# equal paths 0.5 ms apart, fading at 0.1 Hz): at Eb/N0 30 dB over 30 s with
# a fixed seed, in which the paths change places (the receiver without the
# equaliser slips a symbol there: 3 sync losses and 3 slips), no sync loss
# and no slip, through `demod --equaliser | bert` and `bert --demod
# --equaliser` alike; and --equaliser refused without a receiver.
#
# Usage: demod_equaliser.sh PATH/TO/vedron
set -euo pipefail

vedron=${1:?usage: demod_equaliser.sh PATH/TO/vedron}
fail() { echo "FAILED: $*" >&2; exit 1; }
trap 'echo "FAILED: command at line $LINENO of $0" >&2' ERR
ok() { echo "ok: $*"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vedron-equaliser.XXXXXX")
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config

# The keyed carrier alone, as scripts/measure_receiver.sh renders it.
cat >"$work/bpsk.gen" <<'GEN'
[phase-shift keying]
Carrier=1800
Amp=2000
Phase=1
isBPF=0
isCos=1
isSin=0
Set01=40 40
Is01=1
GEN

# A JSON report's whole-number key.
key() { sed -n "s/.*\"$2\": \\(-\\{0,1\\}[0-9]*\\).*/\\1/p" "$1"; }

"$vedron" render --settings "$work/bpsk.gen" --prbs 15 --baud 1200 --carrier 1800 --skip-lead-in --seconds 30 \
  --ebn0 30 --seed 21 --channel good --channel-seed 21 --output "$work/good.wav" 2>/dev/null

check() {
  local what=$1 json=$2 bits
  [[ $(key "$json" sync_losses) == 0 && $(key "$json" slips) == 0 ]] || fail "$what: $(cat "$json")"
  bits=$(key "$json" bits)
  # All but the bits before the sync: 30 s at 1200 baud.
  (( bits > 35500 )) || fail "$what: only $bits bits compared: $(cat "$json")"
  # The errors come where the paths nearly cancel (43 at this seed): a
  # bound well above, well below a receiver that lost the signal.
  (( $(key "$json" errors) < 200 )) || fail "$what: $(cat "$json")"
  ok "$what: $bits bits, $(key "$json" errors) errors, no sync loss, no slip"
}

"$vedron" demod "$work/good.wav" --carrier 1800 --baud 1200 --equaliser 2>/dev/null \
  | "$vedron" bert --prbs 15 --baud 1200 --json "$work/pipe.json" 2>/dev/null
check "render --channel good | demod --equaliser | bert" "$work/pipe.json"

"$vedron" bert "$work/good.wav" --demod --carrier 1800 --baud 1200 --equaliser --prbs 15 --json "$work/one.json" \
  2>/dev/null
check "bert --demod --equaliser" "$work/one.json"

s1=0
"$vedron" bert "$work/good.wav" --equaliser --prbs 15 2>"$work/e1" || s1=$?
[[ $s1 == 2 ]] && grep -q -- "--equaliser is for a recording" "$work/e1" || fail "bert --equaliser alone: $s1 $(cat "$work/e1")"
ok "bert --equaliser without --demod refused"
