#!/usr/bin/env bash
# `--bench`: a small run twice gives the same text apart from the millisecond columns;
# an unknown scenario and a zero ride length fail on standard error alone.
# Usage: bench_test.sh <dovr-racing>
set -u
exe=$1
dir=$(mktemp -d "${TMPDIR:-/tmp}/dovr-bench-XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1

# The ms figures blanked: the ride rows after " | " and the numbers of the stage lines.
steady() { sed -E -e 's/ \| .*$/ | ms/' -e 's/^(.{8}) world .*$/\1 world ms/' "$1"; }

for run in 1 2; do
  "$exe" --bench title ride --size 64x36 --ride-steps 4 > "out$run.txt" 2> "err$run.txt"
  rc=$?
  [[ $rc -eq 0 ]] || { echo "run $run exit status $rc"; cat "err$run.txt"; exit 1; }
done
head -1 out1.txt | grep -qx "bench at 64x36, fixed step 1/60 s" || { echo "title line"; cat out1.txt; exit 1; }
for text in "scenario      vol sprite  vol-frag" "pixel counts in millions per frame; COST = 1×noise" \
            "long ride: 4 fixed steps of full throttle, every step rendered" \
            "counts are deterministic; the ms columns" "mean ms per stage (CPU encode + GPU wait):" \
            "ride     world "; do
  grep -qF "$text" out1.txt || { echo "missing: $text"; cat out1.txt; exit 1; }
done
[[ $(grep -c '^title \|^ride ' out1.txt) -eq 4 ]] || { echo "rows: two counts, one ride, one stage line"; cat out1.txt; exit 1; }
if ! diff <(steady out1.txt) <(steady out2.txt); then
  echo "the counts differ between two runs"
  exit 1
fi

expect_failure() {
  local want=$1
  shift
  "$exe" "$@" > fail.out 2> fail.err
  local rc=$?
  [[ $rc -eq 1 ]] || { echo "$*: exit status $rc"; exit 1; }
  [[ ! -s fail.out ]] || { echo "$*: printed on standard output"; cat fail.out; exit 1; }
  [[ "$(cat fail.err)" == "$want" ]] || { echo "$*: said"; cat fail.err; exit 1; }
}
expect_failure "Error: bench nosuch: unknown scenario nosuch" --bench nosuch --size 64x36
expect_failure "Error: bench ride: --ride-steps needs at least 1 step" --bench ride --ride-steps 0
echo "bench output steady over two runs; failures on standard error"
