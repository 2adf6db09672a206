#!/usr/bin/env bash
# Under a virtual X display: `--tune-flame --mute` started in an empty folder rides with
# the flame panel open; F8 writes "flame-strands.txt" there, holding the strand options
# as one line, and prints the same line. With "given" the strand options on the command
# line are out of range and off their steps: they are saved snapped and clamped. SIGTERM
# then ends the game with status 0.
# Usage: tune_flame_test.sh <dovr-racing> [defaults|given]
set -u
exe=$1
mode=${2:-defaults}
dir=$(mktemp -d "${TMPDIR:-/tmp}/dovr-tune-flame-XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/work" "$dir/save"
work=$dir/work
out=$dir/stdout

if [[ $mode == given ]]; then
  args=(--strands 250 --strand-length 0.345 --strand-offset 2.03 --strand-segments 0
        --strand-stability 1.5 --strand-motion 0)
  line="--strands 100 --strand-length 0.34 --strand-offset 2.05 --strand-segments 1 --strand-stability 1.00 --strand-motion 0.10"
else
  args=()
  line="--strands 60 --strand-length 3.00 --strand-offset 4.00 --strand-segments 6 --strand-stability 0.75 --strand-motion 5.00"
fi

cd "$work" || exit 1
SDL_VIDEODRIVER=x11 "$exe" --tune-flame --mute --save "$dir/save/save.txt" "${args[@]}" >"$out" &
pid=$!
stop() { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }
wid=
for _ in $(seq 1 600); do
  wid=$(xdotool search --name "Dovr Dirova" 2>/dev/null | head -1)
  [[ -n "$wid" ]] && break
  kill -0 "$pid" 2>/dev/null || { echo "the game ended before its window opened"; exit 1; }
  sleep 0.1
done
[[ -n "$wid" ]] || { echo "no window"; stop; exit 1; }
sleep 0.5  # past the focus guard
xdotool windowfocus --sync "$wid" 2>/dev/null || true
sleep 0.2
xdotool key --window "$wid" F8
for _ in $(seq 1 1800); do
  [[ -s "$work/flame-strands.txt" ]] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
[[ -s "$work/flame-strands.txt" ]] || { echo "F8 wrote no flame-strands.txt"; stop; exit 1; }

kill -TERM "$pid"
for _ in $(seq 1 1800); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "still running three minutes after SIGTERM"
  kill -KILL "$pid"
  exit 1
fi
wait "$pid"
rc=$?
[[ $rc -eq 0 ]] || { echo "exit status $rc"; exit 1; }

failures=0
if ! printf '%s\n' "$line" | cmp -s - "$work/flame-strands.txt"; then
  echo "flame-strands.txt holds [$(cat "$work/flame-strands.txt")], expected [$line] and a line end"
  failures=$((failures + 1))
fi
if ! printf '%s\n' "$line" | cmp -s - "$out"; then
  echo "standard output was [$(cat "$out")], expected [$line] and a line end"
  failures=$((failures + 1))
fi
left=$(ls -A "$work")
if [[ $left != flame-strands.txt ]]; then
  echo "the folder holds [$left], expected only flame-strands.txt"
  failures=$((failures + 1))
fi
[[ $failures -eq 0 ]] || exit 1
echo "F8 saved [$line] ($mode)"
