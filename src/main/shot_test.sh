#!/usr/bin/env bash
# `--shot` from the command line: the strand options reach the picture (one strand and a
# hundred look different), the same shot renders to the same bytes twice, every picture is
# whole (it ends with the closing chunk), a failed shot says so with status 1, and a shot
# never loads SDL (no window, no gamepads, no sound device): without it a shot still renders
# while play says why it cannot open a window. A picture reaches a FIFO, a pipe or a device
# in place, and a file only when whole.
# Usage: shot_test.sh <dovr-racing> [scenarios shot twice, comma-separated]
set -u
exe=$1
IFS=, read -ra repeated <<<"${2:-strand-close,boost}"
dir=$(mktemp -d "${TMPDIR:-/tmp}/dovr-shot-XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT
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
  [[ "$(tail -c 8 "$dir/$file" | head -c 4)" == IEND ]] || fail "--shot $scenario $* left the picture unfinished"
}

shot one.png strand-close --strands 1
shot hundred.png strand-close --strands 100
cmp -s "$dir/one.png" "$dir/hundred.png" && fail "--strands 1 and --strands 100 give the same picture"

for scenario in "${repeated[@]}"; do
  shot "$scenario-a.png" "$scenario"
  shot "$scenario-b.png" "$scenario"
  cmp -s "$dir/$scenario-a.png" "$dir/$scenario-b.png" || fail "two runs of $scenario differ"
done
# The default strands are the hundred's neither.
cmp -s "$dir/strand-close-a.png" "$dir/hundred.png" && fail "--strands 100 looks like the default 60"

LD_DEBUG=libs "$exe" --shot ride "$dir/libs.png" --size 64x36 2> "$dir/libs.txt" || fail "--shot ride under LD_DEBUG failed"
grep -q "calling init" "$dir/libs.txt" || fail "LD_DEBUG listed no libraries"
grep -i "libSDL2" "$dir/libs.txt" | head -3 | grep . && fail "--shot loaded SDL2"

# An SDL that cannot be loaded: found first on the library path, but empty.
mkdir -p "$dir/nosdl" && : > "$dir/nosdl/libSDL2-2.0.so.0"
LD_LIBRARY_PATH="$dir/nosdl" "$exe" --shot ride "$dir/nosdl.png" --size 64x36 || fail "--shot without SDL failed"
cmp -s "$dir/nosdl.png" "$dir/libs.png" || fail "--shot without SDL drew another picture"
LD_LIBRARY_PATH="$dir/nosdl" "$exe" --mute --save "$dir/nosdl/save.json" > "$dir/play.out" 2> "$dir/play.err"
rc=$?
[[ $rc -eq 1 ]] || fail "play without SDL: exit status $rc"
{ IFS= read -r first; IFS= read -r second; } < "$dir/play.err"
[[ "$first" == "Error: cannot load SDL2: "*libSDL2-2.0.so.0* ]] || fail "play without SDL said: $first"
[[ "$second" == "Error: creating the event loop" ]] || fail "play without SDL then said: $second"
[[ $(wc -l < "$dir/play.err") -eq 2 ]] || fail "play without SDL said more: $(cat "$dir/play.err")"

# Failures: status 1, the reason on standard error, no picture and nothing on standard output.
expect_failure() {  # <start of the message> <options...>
  local want=$1
  shift
  "$exe" "$@" > "$dir/fail.out" 2> "$dir/fail.err"
  local rc=$?
  [[ $rc -eq 1 ]] || fail "$*: exit status $rc"
  [[ ! -s "$dir/fail.out" ]] || fail "$*: printed on standard output"
  [[ "$(cat "$dir/fail.err")" == "$want"* ]] || fail "$*: said $(cat "$dir/fail.err")"
}
expect_failure "Error: shot nosuch: unknown scenario nosuch" --shot nosuch "$dir/nosuch.png" --size 64x36
expect_failure "Error: shot ride: unsupported image size 100000x10: beyond the device's texture size" \
  --shot ride "$dir/huge.png" --size 100000x10
[[ -e "$dir/nosuch.png" || -e "$dir/huge.png" ]] && fail "a failed shot wrote a picture"

# Whatever stands at the path: a FIFO's reader gets the whole picture and the FIFO stays, a
# pipe behind /dev/stdout gets it too, a full device fails with status 1 and stays a device,
# and a temporary left beside the picture by a killed run is removed (one of a writer still
# running stays).
mkfifo "$dir/pipe.png"
timeout 60 cat "$dir/pipe.png" > "$dir/piped.png" &
reader=$!
timeout 60 "$exe" --shot ride "$dir/pipe.png" --size 64x36 || fail "--shot into a FIFO failed"
wait "$reader"
cmp -s "$dir/piped.png" "$dir/libs.png" || fail "the FIFO's reader got another picture"
[[ -p "$dir/pipe.png" ]] || fail "--shot replaced the FIFO"
timeout 60 "$exe" --shot ride /dev/stdout --size 64x36 | cat > "$dir/stdout.png"
cmp -s "$dir/stdout.png" "$dir/libs.png" || fail "--shot ride /dev/stdout | cat gave another picture"
expect_failure "Error: shot ride: failed to write /dev/full: No space left on device" \
  --shot ride /dev/full --size 64x36
[[ -c /dev/full ]] || fail "--shot replaced /dev/full"
mkdir "$dir/stale"
sh -c 'exit 0' & gone=$!
wait "$gone"
echo "left by a killed run" > "$dir/stale/stale.png.$gone.Kq7Zx2.tmp"
echo "still being written" > "$dir/stale/stale.png.$$.Kq7Zx2.tmp"
"$exe" --shot ride "$dir/stale/stale.png" --size 64x36 || fail "--shot beside a stale temporary failed"
cmp -s "$dir/stale/stale.png" "$dir/libs.png" || fail "--shot beside a stale temporary drew another picture"
left=$(ls "$dir/stale" | tr '\n' ' ')
[[ "$left" == "stale.png stale.png.$$.Kq7Zx2.tmp " ]] || fail "beside the picture: $left (the gone writer's temporary removed, the running one's kept)"
mkdir -p "$dir/folder.png"
expect_failure "Error: shot ride: failed to write $dir/folder.png: $dir/folder.png is a directory" \
  --shot ride "$dir/folder.png" --size 64x36
[[ -d "$dir/folder.png" ]] || fail "--shot replaced a folder"

[[ $failures -eq 0 ]] || exit 1
echo "strand options reach the shot; shots repeat byte for byte; pictures arrive whole"
