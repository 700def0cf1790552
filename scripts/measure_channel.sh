#!/usr/bin/env bash
# What `vedron channel` costs on a long recording, and that its memory does not
# grow with the length:
#  - a 10-minute 48 kHz file (the heaviest chain, rendered once) through the
#    "poor" channel with noise in 3 kHz, RUNS times, interleaved in each
#    round with two yardsticks on the same file: sox copying it (a plain
#    read and write of the samples) and `vedron channel` with the channel
#    off (the command's own reading and writing);
#  - the render of the same 10 minutes of the heaviest chain on one core
#    (taskset), the channel's ceiling: the command should cost no more CPU
#    than making the sound it passes on;
#  - the peak resident memory of the same channel on a 1-minute and a
#    10-minute file.
# Each figure: wall and CPU seconds and peak memory from /usr/bin/time, the
# median and the range over the runs, and the channel's ratio to each
# yardstick, taken round by round.
# Usage: scripts/measure_channel.sh [RUNS (5)]   (VEDRON: the program, else build/release/vedron)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
scripts/deps.sh test >/dev/null
if [[ -z ${VEDRON:-} ]]; then VEDRON_BUILD=$PWD/build/release ./run.sh --version >/dev/null; fi
vedron=$(realpath "${VEDRON:-build/release/vedron}")
settings=$PWD/session/tests/reference/heaviest_invert.gen
work=$(mktemp -d "${TMPDIR:-/tmp}/vedron-channel.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
"$vedron" render --settings "$settings" --seconds 600 --output long.wav 2>/dev/null
"$vedron" render --settings "$settings" --seconds 60 --output short.wav 2>/dev/null
poor=(--channel poor --snr 10 --noise-bandwidth 3000)

# timed LABEL COMMAND...: one line "LABEL wall cpu peakMB".
timed() {
  local label=$1
  shift
  /usr/bin/time -f "$label %e %U %S %M" -o "$work/t" "$@" >/dev/null 2>&1
  awk '{ printf "%s %.3f %.3f %.1f\n", $1, $2, $3 + $4, $5 / 1024 }' "$work/t"
}

for run in $(seq "$runs"); do
  timed channel "$vedron" channel long.wav out.wav "${poor[@]}"
  timed sox-copy sox long.wav copy.wav
  timed channel-off "$vedron" channel long.wav off.wav
  timed memory-1min "$vedron" channel short.wav out.wav "${poor[@]}"
  timed render-1core taskset -c 0 "$vedron" render --settings "$settings" --seconds 600 --output render.wav
done >runs.txt
cmp <(tail -c +45 long.wav) <(tail -c +45 off.wav) || { echo "the channel off changed the samples" >&2; exit 1; }

echo "vedron channel of a 10-minute 48 kHz file (${poor[*]}), $runs runs: median (min .. max)"
awk '
  function stat(list,   n, a, i, j, t) {
    n = split(substr(list, 2), a, " ")
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return sprintf("%.3f (%.3f .. %.3f)", n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2, a[1], a[n])
  }
  { wall[$1] = wall[$1] " " $2; cpu[$1] = cpu[$1] " " $3; peak[$1] = peak[$1] " " $4 }
  $1 == "channel" { c = $2; cc = $3 } $1 == "sox-copy" { r1 = r1 " " c / $2 } $1 == "channel-off" { r2 = r2 " " c / $2 }
  $1 == "render-1core" { r3 = r3 " " cc / $3; r4 = r4 " " c / $2 }
  END {
    split("channel sox-copy channel-off memory-1min render-1core", order, " ")
    for (k = 1; k <= 5; k++) {
      l = order[k]
      printf "  %-12s wall s %s   cpu s %s   peak MB %s\n", l, stat(wall[l]), stat(cpu[l]), stat(peak[l])
    }
    printf "  channel / sox copy (wall, round by round):    %s\n", stat(r1)
    printf "  channel / channel off (wall, round by round): %s\n", stat(r2)
    printf "  channel / one-core render (wall, round by round): %s\n", stat(r4)
    printf "  channel / one-core render (CPU, round by round):  %s\n", stat(r3)
  }' runs.txt
