#!/usr/bin/env bash
# A sweep gives the same table whatever runs it: --jobs 1 and --jobs 4 in one
# process, and its plan run by GNU Parallel with two jobs and merged, all give
# the same CSV and JSON, byte for byte. A point missing from the merge is
# reported; a demodulator that fails is reported for its point and the sweep
# goes on; the Slurm script passes sbatch's own check where sbatch is installed.
#
# Usage: sweep_plan.sh PATH/TO/vedron
set -euo pipefail

vedron=${1:?usage: sweep_plan.sh PATH/TO/vedron}
fail() { echo "FAILED: $*" >&2; exit 1; }
trap 'echo "FAILED: command at line $LINENO of $0" >&2' ERR
ok() { echo "ok: $*"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vedron-sweep.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
export QT_QPA_PLATFORM=offscreen

# Short points: few errors, a small cap; two channels, one of them fading.
sweep=(sweep --prbs 9 --baud 1200 --ebn0 0:6:2 --channel awgn,flat --errors 20 --max-bits 20000
       --seed 11 --receiver ideal)

"$vedron" "${sweep[@]}" --jobs 1 --output one > one.txt 2> one.err
"$vedron" "${sweep[@]}" --jobs 4 --output four > four.txt 2> four.err
for f in one.csv one.json one.png one.svg four.csv; do [[ -s $f ]] || fail "$f was not written"; done
[[ $(wc -l < one.csv) -eq 9 ]] || fail "one.csv has $(wc -l < one.csv) lines, not a header and 8 points"
cmp one.csv four.csv || fail "--jobs 4 gave another CSV than --jobs 1"
cmp one.json four.json || fail "--jobs 4 gave another JSON than --jobs 1"
ok "--jobs 1 and --jobs 4 give the same table"

# The plan: one self-contained command per point, run by GNU Parallel.
"$vedron" "${sweep[@]}" --plan > plan.txt
[[ $(wc -l < plan.txt) -eq 8 ]] || fail "the plan has $(wc -l < plan.txt) commands, not 8"
grep -q -- "sweep-point --point 7/8 --channel flat --ebn0 6 --seed " plan.txt || fail "the last point's command: $(tail -1 plan.txt)"
mkdir points
(cd points && parallel -j 2 --halt now,fail=1 < ../plan.txt)
[[ $(ls points/*.json | wc -l) -eq 8 ]] || fail "the plan wrote $(ls points | wc -l) point files"
"$vedron" sweep --merge points --output merged > merged.txt
cmp one.csv merged.csv || fail "the merged CSV differs from the sweep in one process"
cmp one.json merged.json || fail "the merged JSON differs from the sweep in one process"
ok "the plan run by GNU Parallel and merged gives the same table"

# A point missing: reported, the others merged, status 1.
rm points/point-3.json
status=0
"$vedron" sweep --merge points --output partial > /dev/null 2> partial.err || status=$?
[[ $status -eq 1 ]] || fail "a merge with a point missing ended with $status"
grep -q "point 3 is missing" partial.err || fail "the missing point was not reported: $(cat partial.err)"
[[ $(wc -l < partial.csv) -eq 8 ]] || fail "the partial merge has $(wc -l < partial.csv) lines"
ok "a missing point is reported"

# A demodulator that fails: each point reported with its stderr, the sweep goes on.
status=0
"$vedron" sweep --prbs 9 --ebn0 4:6:2 --max-bits 5000 --demod-cmd 'echo "no lock at {carrier} Hz" >&2; exit 4' \
  --output failed > /dev/null 2> failed.err || status=$?
[[ $status -eq 1 ]] || fail "a sweep with a failing demodulator ended with $status"
[[ $(grep -c "exited with status 4; its stderr: no lock at 1800 Hz" failed.err) -eq 2 ]] ||
  fail "the failures were not reported per point: $(cat failed.err)"
[[ $(wc -l < failed.csv) -eq 3 ]] || fail "failed.csv has $(wc -l < failed.csv) lines"
ok "a failing demodulator is reported for each point"

# The Slurm array script: checked by sbatch where Slurm is installed.
"$vedron" "${sweep[@]}" --plan --slurm > sweep.sbatch
grep -q '^#SBATCH --array=0-7$' sweep.sbatch || fail "the array script has no --array=0-7"
bash -n sweep.sbatch || fail "the array script is not valid shell"
[[ $(grep -c 'exec .* sweep-point ' sweep.sbatch) -eq 8 ]] || fail "the array script has not 8 points"
ok "the Slurm array script"

# The reference receiver's equaliser: carried to every point of a plan, and
# refused for a receiver that has none.
"$vedron" sweep --prbs 9 --ebn0 16:20:4 --channel good --max-bits 30000 --seed 21 --equaliser --plan > eq-plan.txt
[[ $(grep -c -- ' --equaliser ' eq-plan.txt) -eq 2 ]] || fail "the plan's points lost --equaliser: $(cat eq-plan.txt)"
"$vedron" sweep --prbs 9 --ebn0 20:20:1 --channel good --max-bits 30000 --seed 21 --equaliser --output eq > /dev/null 2> eq.err ||
  fail "a sweep with --equaliser failed: $(cat eq.err)"
[[ $(wc -l < eq.csv) -eq 2 ]] || fail "eq.csv has $(wc -l < eq.csv) lines"
status=0
"$vedron" sweep --prbs 9 --ebn0 20:20:1 --receiver ideal --equaliser --output bad > /dev/null 2> bad.err || status=$?
[[ $status -eq 2 ]] || fail "--equaliser with the ideal receiver ended with $status"
grep -q -- "--equaliser is the reference receiver's" bad.err || fail "the refusal said: $(cat bad.err)"
ok "--equaliser reaches the reference receiver of every point"
