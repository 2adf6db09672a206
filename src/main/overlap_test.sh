#!/usr/bin/env bash
# Runs that overlap on one path. Four `--shot`s of different scenarios onto one file at once,
# for some rounds (ten unless given): the file is always a whole PNG (pngcheck) equal byte for
# byte to the own shot of a scenario whose run exited 0, every run exits 0, and no temporary is
# left. Two `--record`s
# of one scenario at two sizes into one folder at once: the clip at the path decodes without a
# word from ffmpeg and has the size of a run that exited 0; a run that fails says why.
# Usage: overlap_test.sh <dovr-racing> <pngcheck> <ffmpeg> <ffprobe> <shot size> <record size> <record size> [rounds]
set -u
exe=$1
pngcheck=$2
ffmpeg=$3
ffprobe=$4
shot_size=$5
record_sizes=("$6" "$7")
rounds=${8:-10}
dir=$(mktemp -d "${TMPDIR:-/tmp}/dovr-overlap-XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT
. "$(dirname "$0")/checks.sh"

scenarios=(title credits settings chapters)

# Each scenario's own shot, alone.
mkdir "$dir/own"
for s in "${scenarios[@]}"; do
  "$exe" --shot "$s" "$dir/own/$s.png" --size "$shot_size" || fail "--shot $s alone failed"
done
for a in "${scenarios[@]}"; do
  for b in "${scenarios[@]}"; do
    [[ $a < $b ]] && cmp -s "$dir/own/$a.png" "$dir/own/$b.png" && fail "$a and $b give the same shot"
  done
done

mkdir "$dir/shots"
same=$dir/shots/same.png
for ((round = 1; round <= rounds; round++)); do
  pids=()
  for s in "${scenarios[@]}"; do
    "$exe" --shot "$s" "$same" --size "$shot_size" >"$dir/$s.out" 2>"$dir/$s.err" &
    pids+=($!)
  done
  succeeded=()
  for i in "${!scenarios[@]}"; do
    s=${scenarios[$i]}
    wait "${pids[$i]}"
    status=$?
    if [[ $status -eq 0 ]]; then
      succeeded+=("$s")
    else
      fail "round $round: --shot $s exited $status: $(cat "$dir/$s.err")"
    fi
  done
  "$pngcheck" "$same" >"$dir/pngcheck.out" 2>&1 || fail "round $round: pngcheck: $(cat "$dir/pngcheck.out")"
  whose=
  for s in "${succeeded[@]}"; do
    cmp -s "$same" "$dir/own/$s.png" && whose=$s
  done
  [[ -n $whose ]] || fail "round $round: the file is no whole shot of a run that exited 0 (${succeeded[*]})"
  expect_eq "round $round: the folder (no temporary)" same.png "$(ls -A "$dir/shots")"
done

# Two clips of one scenario at two sizes into one folder at once.
for i in 0 1; do
  "$exe" --record "$dir/two" --scenario ride --seconds 2 --size "${record_sizes[$i]}" \
    >"$dir/record$i.out" 2>"$dir/record$i.err" &
  pids[$i]=$!
done
sizes_ok=()
for i in 0 1; do
  wait "${pids[$i]}"
  status=$?
  err=$(cat "$dir/record$i.err")
  if [[ $status -eq 0 ]]; then
    expect_eq "--record at ${record_sizes[$i]}: printed path" "$dir/two/ride.mp4" "$(cat "$dir/record$i.out")"
    expect_eq "--record at ${record_sizes[$i]}: standard error" "" "$err"
    sizes_ok+=("${record_sizes[$i]}")
  else
    # A failure names its reason, and it is not a file someone else renamed away.
    [[ $err =~ ^Error:\ record\ ride:\ .+ ]] || fail "--record at ${record_sizes[$i]} exited $status and said: [$err]"
    [[ $err == *"No such file or directory"* ]] && fail "--record at ${record_sizes[$i]}: $err"
  fi
done
clip=$dir/two/ride.mp4
if [[ ${#sizes_ok[@]} -gt 0 ]]; then
  [[ -s $clip ]] || fail "no clip at $clip"
  decode=$("$ffmpeg" -nostdin -v error -i "$clip" -f null - 2>&1)
  expect_eq "ffmpeg on the clip" "" "$decode"
  size=$("$ffprobe" -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 "$clip")
  [[ " ${sizes_ok[*]} " == *" $size "* ]] || fail "the clip is $size, not the size of a run that exited 0 (${sizes_ok[*]})"
fi
expect_eq "the clip folder (no temporary)" ride.mp4 "$(ls -A "$dir/two")"

[[ $failures -eq 0 ]] || exit 1
echo "overlapping shots and clips each reach the path whole"
