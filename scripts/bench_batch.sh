#!/usr/bin/env bash
# Times a batch render of 40 parameter files of 60 s each (`render ... --output-dir`,
# a file per core) against the same files rendered one after the other (each
# render sharing its filters over all cores), with hyperfine: mean and spread
# of both in the same run, and their ratio.
#
# Usage: scripts/bench_batch.sh [PATH/TO/vedron] [RUNS]
#   (default: build/release/vedron, the Release build ./run.sh makes and keeps
#   up to date; 3 runs)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [[ -z ${1:-} ]]; then
  "$here/run.sh" --version >/dev/null  # builds build/release/vedron when missing or stale
fi
vedron=$(realpath "${1:-$here/build/release/vedron}")
runs=${2:-3}
command -v hyperfine >/dev/null || { echo "hyperfine is missing (apt-get install hyperfine)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vedron-batch.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The heaviest chain, each file on a carrier of its own.
for i in $(seq 1 40); do
  printf '[phase-shift keying]\nSet01=40 40 40 80\nIs01=1\nPhase=1\nisBPF=1\nisSin=1\nisCos=0\nCarrier=%d\nKas=255\nPol=2500\nPerPol=10\nAmp=30000\n' \
    $((1000 + 37 * i)) >"$work/f$i.gen"
done
files=$(ls "$work"/f*.gen | tr '\n' ' ')
serial="for f in $files; do $vedron render --settings \$f --seconds 60 --output $work/one/\$(basename \$f .gen).wav; done"
hyperfine --runs "$runs" --export-markdown "$work/result.md" \
  --prepare "rm -rf $work/one $work/batch; mkdir -p $work/one" \
  -n "one after the other" "$serial" \
  -n "batch" "$vedron render $files --seconds 60 --output-dir $work/batch"
cat "$work/result.md"
