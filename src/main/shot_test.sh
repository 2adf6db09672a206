#!/usr/bin/env bash
# `--shot` from the command line: the strand options reach the picture (one strand and a
# hundred look different) and the same shot renders to the same bytes twice.
# Usage: shot_test.sh <dovr-racing> <scratch folder>
set -u
exe=$1
dir=$2
rm -rf "$dir" && mkdir -p "$dir"
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

shot() {  # <file> <scenario> [options...]
  local file=$1 scenario=$2
  shift 2
  "$exe" --shot "$scenario" "$dir/$file" --size 320x180 "$@" || fail "--shot $scenario $* failed"
  [[ -s "$dir/$file" ]] || fail "--shot $scenario $* wrote no picture"
}

shot one.png strand-close --strands 1
shot hundred.png strand-close --strands 100
cmp -s "$dir/one.png" "$dir/hundred.png" && fail "--strands 1 and --strands 100 give the same picture"

for scenario in strand-close boost; do
  shot "$scenario-a.png" "$scenario"
  shot "$scenario-b.png" "$scenario"
  cmp -s "$dir/$scenario-a.png" "$dir/$scenario-b.png" || fail "two runs of $scenario differ"
done
# The default strands are the hundred's neither.
cmp -s "$dir/strand-close-a.png" "$dir/hundred.png" && fail "--strands 100 looks like the default 60"

[[ $failures -eq 0 ]] || exit 1
echo "strand options reach the shot; shots repeat byte for byte"
