#!/usr/bin/env bash
# The reference receiver's loss against coherent BPSK theory, measured:
# `vedron render --prbs 15 --baud 1200 --carrier 1800 --ebn0 X --seed S`
# through `vedron demod` into `vedron bert`, at Eb/N0 from 0 to 10 dB, in
# four conditions: as rendered (plain), with the channel's 10 Hz frequency offset,
# with the carrier keyed 10 Hz above the receiver's (keyed10), and with the transmitter's clock 100 ppm fast (`vedron channel --clock-ppm
# 100`, the noise added there at the same Eb/N0); then through the "good"
# HF channel (sync losses, the loop's losses of lock, BER). For each point
# the BER, its 95 % interval (bert's), the Eb/N0 at which theory,
# Q(sqrt(2 Eb/N0)), gives that BER, and the difference: the loss in dB.
# A second table (LIMITS=0 leaves it out) finds where it stops working:
# offsets to 150 Hz and past, drift to 20 Hz/s, the moderate and poor channels.
# Conditions ending in +eq are received with the adaptive equaliser.
# Prints a Markdown table (docs/receiver.md holds one).
# Usage: scripts/measure_receiver.sh [SCALE (1): the lengths' multiple]
#        (LIMITS=0: the first table alone; ONLY_LIMITS=1: the second alone;
#         ONLY_EQUALISER=1: AWGN with demod --equaliser, and `good` at 8 to 30
#         dB without and with it, two channel seeds)
#        (VEDRON: the program, else build/release/vedron)
set -euo pipefail
cd "$(dirname "$0")/.."
scale=${1:-1}
if [[ -z ${VEDRON:-} ]]; then VEDRON_BUILD=$PWD/build/release ./run.sh --version >/dev/null; fi
vedron=$(realpath "${VEDRON:-build/release/vedron}")
work=$(mktemp -d "${TMPDIR:-/tmp}/vedron-receiver.XXXXXX")
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config

# The keyed carrier alone: keying on, no band-pass filter; a peak of 2000,
# so that the noise at Eb/N0 0 dB (sigma 3.2 x the peak) is never clipped.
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
render_at() {
  "$vedron" render --settings "$work/bpsk.gen" --prbs 15 --baud 1200 --carrier "$1" --skip-lead-in --output - \
    --format raw "${@:2}"
}
render=(render_at 1800)
demod=("$vedron" demod - --rate 48000 --carrier 1800 --baud 1200)

# A JSON report's value.
key() { sed -n "s/.*\"$2\": \\([^,}]*\\).*/\\1/p" "$1"; }

# Eb/N0 in dB at which Q(sqrt(2 Eb/N0)) = BER (bisection; erfc after Numerical Recipes' erfcc, 1.2e-7).
theory_db() {
  awk -v p="$1" '
    function erfc(x,  t, z, r) {
      z = x < 0 ? -x : x; t = 1 / (1 + 0.5 * z)
      r = t * exp(-z * z - 1.26551223 + t * (1.00002368 + t * (0.37409196 + t * (0.09678418 + t * (-0.18628806 + t * (0.27886807 + t * (-1.13520398 + t * (1.48851587 + t * (-0.82215223 + t * 0.17087277)))))))))
      return x >= 0 ? r : 2 - r
    }
    BEGIN {
      lo = -10; hi = 20; if (p <= 0) { print "-"; exit }
      for (i = 0; i < 80; i++) { m = (lo + hi) / 2; if (0.5 * erfc(sqrt(10 ^ (m / 10))) > p) lo = m; else hi = m }
      printf "%.2f", (lo + hi) / 2
    }'
}

# One point: CONDITION EBN0 SECONDS SEED -> a table row. A condition
# ending in +eq is received with the adaptive equaliser (demod --equaliser).
point() {
  local label=$1 condition=$1 ebn0=$2 seconds=$3 seed=$4
  local extra=()
  if [[ $condition == *+eq ]]; then condition=${condition%+eq}; extra=(--equaliser); fi
  seconds=$(awk -v s="$seconds" -v k="$scale" 'BEGIN { printf "%d", s * k }')
  rm -f "$work/r.json" "$work/demod.err"
  case $condition in
    plain) "${render[@]}" --ebn0 "$ebn0" --seed "$seed" --seconds "$seconds" 2>/dev/null ;;
    clock)
      # SNR in the whole band = Eb/N0 - 10 log10(40 / 2).
      local snr; snr=$(awk -v e="$ebn0" 'BEGIN { printf "%.4f", e - 10 * log(20) / log(10) }')
      "${render[@]}" --seconds "$seconds" 2>/dev/null \
        | "$vedron" channel - - --rate 48000 --format raw --clock-ppm 100 --snr "$snr" --seed "$seed" 2>/dev/null ;;
    paths-*)
      # Two equal fading paths: paths-DELAYMS-SPREADHZ.
      local pair=${condition#paths-} delay spread
      delay=${pair%-*}; spread=${pair#*-}
      "${render[@]}" --ebn0 "$ebn0" --seed "$seed" --seconds "$seconds" --path "0,0,$spread" \
        --path "$delay,0,$spread" --channel-seed "$seed" 2>/dev/null ;;
    good | moderate | poor)
      "${render[@]}" --ebn0 "$ebn0" --seed "$seed" --seconds "$seconds" --channel "$condition" --channel-seed "$seed" \
        2>/dev/null ;;
    keyed*)
      # The carrier keyed at 1800 Hz + N: an offset of the transmitter's
      # carrier itself, where the channel's offset shifts the keyed signal.
      render_at "$((1800 + ${condition#keyed}))" --ebn0 "$ebn0" --seed "$seed" --seconds "$seconds" 2>/dev/null ;;
    offset*) "${render[@]}" --ebn0 "$ebn0" --seed "$seed" --seconds "$seconds" --freq-offset "${condition#offset}" \
               2>/dev/null ;;
    drift*) "${render[@]}" --ebn0 "$ebn0" --seed "$seed" --seconds "$seconds" --drift "${condition#drift}" 2>/dev/null ;;
  esac | "${demod[@]}" "${extra[@]}" 2>"$work/demod.err" | "$vedron" bert --prbs 15 --baud 1200 --json "$work/r.json" 2>/dev/null \
    || true
  local ber low high bits errors losses slips lock db loss
  lock=$(sed -n 's/.*, \([0-9]*\) losses of lock.*/\1/p' "$work/demod.err" 2>/dev/null)
  if [[ ! -s $work/r.json ]]; then
    printf '| %s | %s | | | no sync: bert never found the sequence | | | –/–/%s |\n' "$label" "$ebn0" "${lock:-–}"
    return
  fi
  ber=$(key "$work/r.json" ber); low=$(key "$work/r.json" ber_low); high=$(key "$work/r.json" ber_high)
  bits=$(key "$work/r.json" bits); errors=$(key "$work/r.json" errors)
  losses=$(key "$work/r.json" sync_losses); slips=$(key "$work/r.json" slips)
  db=$(theory_db "$ber")
  loss=$(awk -v a="$ebn0" -v b="$db" 'BEGIN { if (b == "-") print "-"; else printf "%.2f", a - b }')
  printf '| %s | %s | %s | %s | %.2e (%.2e–%.2e) | %s | %s | %s/%s/%s |\n' \
    "$label" "$ebn0" "$bits" "$errors" "$ber" "$low" "$high" "$db" "$loss" "$losses" "$slips" "${lock:-?}"
}

header() {
  echo "| condition | Eb/N0 dB | bits | errors | BER (95 %) | theory's Eb/N0 for it | loss dB | sync losses/slips/losses of lock |"
  echo "|---|---|---|---|---|---|---|---|"
}
if [[ ${ONLY_EQUALISER:-0} == 1 ]]; then
  # The equaliser alone: AWGN with it (as the first table's conditions),
  # then `good` without and with it, 300 s a point.
  header
  for condition in plain+eq keyed10+eq clock+eq; do
    for e in 0:40:10 2:40:12 4:60:14 5:60:15 6:120:16 7:200:17 8:400:18 9:900:19 10:900:20; do
      IFS=: read -r ebn0 seconds seed <<<"$e"
      point "$condition" "$ebn0" "$seconds" "$seed"
    done
  done
  echo
  header
  for seed in 21 22; do
    for ebn0 in 8 12 16 20 30; do
      point good "$ebn0" 300 "$seed"
      point good+eq "$ebn0" 300 "$seed"
    done
  done
  echo
  # Where it stops working: two equal paths, their delay and Doppler
  # spread (good: 0.5 ms, 0.1 Hz), and the moderate and poor channels, at 30 dB.
  header
  for condition in paths-0.25-0.1 paths-1-0.1 paths-1.5-0.1 paths-2-0.1 paths-0.5-0.3 paths-0.5-1 paths-0.5-3 \
    moderate poor; do
    point "$condition" 30 120 35
    point "$condition+eq" 30 120 35
  done
  exit 0
fi
if [[ ${ONLY_LIMITS:-0} == 0 ]]; then
header
# Lengths for about 100 errors or more up to 9 dB; 10 dB (theory 3.9e-6)
# gives a bound or a few errors.
for condition in plain offset10 keyed10 clock; do
  point "$condition" 0 40 10
  point "$condition" 1 40 11
  point "$condition" 2 40 12
  point "$condition" 3 40 13
  point "$condition" 4 60 14
  point "$condition" 5 60 15
  point "$condition" 6 120 16
  point "$condition" 7 200 17
  point "$condition" 8 400 18
  point "$condition" 9 900 19
  point "$condition" 10 900 20
done
for ebn0 in 8 12 16; do point good "$ebn0" 300 21; done
echo
fi
[[ ${LIMITS:-1} == 0 ]] && exit 0
# Where it stops working: low SNR, large offsets, fast drift (20 s: the
# drift's offset grows to 20 x its rate), deeper fading.
header
for ebn0 in -1 -2; do point plain "$ebn0" 60 31; done
for hz in 60 -60 100 150 -150 200; do point "offset$hz" 10 20 32; done
for rate in 5 10 15 20; do point "drift$rate" 10 20 33; done
for condition in moderate poor; do point "$condition" 16 300 34; done
