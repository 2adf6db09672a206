#!/usr/bin/env bash
# The limits of `--bench` and `--record` from the command line: each refused request says
# why on standard error with status 1 and writes nothing. The checks of the options come
# before any model or GPU work and answer within 2 s; a folder or a size the device cannot
# take fails after staging, before the frames, within <staged ms> (2000 by default; CTest
# allows more for a loaded machine and a sanitizer build). Scenario names are echoed without their control bytes.
# Usage: limits_test.sh <dovr-racing> [<staged ms>]
set -u
exe=$1
staged_ms=${2:-2000}
dir=$(mktemp -d "${TMPDIR:-/tmp}/dovr-limits-XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT
. "$(dirname "$0")/checks.sh"

clips=$dir/clips
h264="H.264 needs both sides even and from 16 to 3840, at most 3840x2160 or 2160x3840"

# <ms allowed> <expected standard error, "..." at its end for a prefix> <options...>
refused_within() {
  local limit=$1 want=$2
  shift 2
  local start end rc err
  start=$(date +%s%N)
  "$exe" "$@" > "$dir/out" 2> "$dir/err"
  rc=$?
  end=$(date +%s%N)
  err=$(cat "$dir/err")
  expect_eq "$* status" 1 "$rc"
  if [[ "$want" == *... ]]; then
    [[ "$err" == "${want%...}"* ]] || fail "$*: expected [$want], got [$err]"
  else
    expect_eq "$* text" "$want" "$err"
  fi
  [[ -s "$dir/out" ]] && fail "$*: printed on standard output: $(cat "$dir/out")"
  LC_ALL=C grep -q $'[\x01-\x09\x0b-\x1f\x7f]' "$dir/err" && fail "$*: a control byte on standard error"
  [[ -e "$clips" ]] && fail "$*: created $clips"
  rm -rf "$clips"
  local ms=$(((end - start) / 1000000))
  ((ms < limit)) || fail "$*: took $ms ms, more than $limit"
}
refused() { refused_within 2000 "$@"; }
refused_staged() { refused_within "$staged_ms" "$@"; }

refused "Error: bench title: unsupported image size 0x0: the width and height must be at least 1" \
  --bench title --size 0x0
refused "Error: bench ride: unsupported image size 0x0: the width and height must be at least 1" \
  --bench --size 0x0
refused "Error: bench ride: --ride-steps 4000000000 is above 36000" \
  --bench ride --ride-steps 4000000000 --size 64x36
refused "Error: bench ride: --ride-steps 36001 is above 36000" \
  --bench title boost --ride-steps 36001 --size 64x36
refused_staged "Error: bench ride: unknown scenario ride" --bench $'ride\x01' --size 64x36
# Option errors echo the argument without its control bytes, then the usage.
refused "Error: bad size 1x[2J..." --size $'1x\x1b[2J'
refused "Error: unknown option --frob[2J..." $'--frob\x1b[2J'
refused_staged "Error: bench title: unsupported image size 100000x10: beyond the device's texture size..." \
  --bench title --size 100000x10

for size in 4x4 16x2 2x16 15x16 17x16 321x180 4000x2000 3841x2160 2162x2162 16x3842; do
  refused "Error: record ride: --size $size: $h264" --record "$clips" --scenario ride --size "$size"
done
refused "Error: record ride: --seconds 1000000000 is above 86400" \
  --record "$clips" --scenario ride --size 64x36 --seconds 1e9
refused "Error: record ride: --seconds 86400.5 is above 86400" \
  --record "$clips" --scenario ride --size 64x36 --seconds 86400.5
refused "Error: record ride: --from 1000000000 is above 86400" \
  --record "$clips" --scenario ride --size 64x36 --from 1e9
refused_staged "Error: record ride: creating /proc/nosuch/dir: No such file or directory" \
  --record /proc/nosuch/dir --scenario ride --size 64x36 --seconds 0.1
refused_staged "Error: record ride: creating /proc/nosuch/dir: No such file or directory" \
  --record /proc/nosuch/dir --scenario ride --size 4x4 --seconds 0.1 --frames-png
# DIR/NAME is a file: the frames' folder cannot be made.
mkdir -p "$dir/taken" && : > "$dir/taken/ride"
refused_staged "Error: record ride: creating $dir/taken/ride: Not a directory" \
  --record "$dir/taken" --scenario ride --size 64x36 --seconds 0.1 --frames-png
refused_staged "Error: record ride: unknown scenario ride" \
  --record "$clips" --scenario $'ride\x01' --size 64x36 --seconds 0.1

# --frames-png keeps sizes the H.264 encoder would refuse.
"$exe" --record "$clips" --scenario ride --size 4x4 --seconds 0.05 --frames-png > "$dir/out" 2> "$dir/err"
expect_eq "4x4 PNG frames status" 0 "$?"
expect_eq "4x4 PNG frames" "frame-000000.png frame-000001.png" "$(cd "$clips/ride" && echo *)"

[[ $failures -gt 0 ]] && exit 1
echo "bench and record limits refused at once, with their texts"
