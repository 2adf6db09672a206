#!/usr/bin/env bash
# The riders in `--shot`: the built-in cast, the riders folder under $XDG_DATA_HOME, broken
# and missing riders.
# Usage: riders_test.sh <dovr-racing> <scratch folder> <a rigged .vsplat file> <case>
# Cases: quiet, broken-sol, nobody, user-reda
set -u
exe=$1
dir=$2
rigged=$3
case_name=$4
rm -rf "$dir" && mkdir -p "$dir/data/dovr-racing/riders"
export XDG_DATA_HOME=$dir/data
. "$(dirname "$0")/checks.sh"

# One shot at 640x360; its output, error and status land in $out, $err and $status.
shot() {  # <scenario> <file>
  out=$("$exe" --shot "$1" "$dir/$2" --size 640x360 2>"$dir/stderr")
  status=$?
  err=$(cat "$dir/stderr")
  [[ -s "$dir/$2" ]] || fail "$1: no picture"
}

quiet_shot() {  # <scenario> <file>
  shot "$1" "$2"
  expect_eq "$1 status" 0 "$status"
  expect_eq "$1 output" "" "$out"
  expect_eq "$1 errors" "" "$err"
}

case "$case_name" in
  quiet)
    for scenario in ride cast-sol hangar; do quiet_shot "$scenario" "$scenario.png"; done
    ;;
  broken-sol)
    printf 'garbage, not a character' >"$XDG_DATA_HOME/dovr-racing/riders/sol.vsplat"
    shot cast-sol sol.png
    expect_eq "status" 0 "$status"
    expect_eq "output" "" "$out"
    expect_eq "errors" "Warning: rider sol unavailable: decoding the splat: not a VIGGCHAR bundle" "$err"
    ;;
  nobody)
    quiet_shot ride reda.png
    shot ride-nobody nobody.png
    expect_eq "status" 0 "$status"
    expect_eq "errors" "Warning: rider nobody unavailable: no rider called nobody" "$err"
    cmp -s "$dir/reda.png" "$dir/nobody.png" || fail "ride-nobody does not show reda"
    ;;
  user-reda)
    quiet_shot ride builtin.png
    cp "$rigged" "$XDG_DATA_HOME/dovr-racing/riders/reda.vsplat"
    quiet_shot ride user.png
    cmp -s "$dir/builtin.png" "$dir/user.png" && fail "the riders folder's reda is not drawn"
    rm "$XDG_DATA_HOME/dovr-racing/riders/reda.vsplat"
    quiet_shot ride again.png
    cmp -s "$dir/builtin.png" "$dir/again.png" || fail "the built-in reda does not come back"
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac

[[ $failures -eq 0 ]] || exit 1
echo "ok: $case_name"
