#!/usr/bin/env bash
# Under a virtual X display: the game opens its window, Up and Return on the title choose
# Quit (the menu wraps), and the process exits 0 with the save written. The loop ends
# after the next presented frame; a world frame on a software rasteriser in a sanitizer
# build takes seconds, so the wait is generous: this checks behaviour, not speed.
# With "sound" the game plays on SDL's disk audio driver and the title music must reach
# its file; muted (the default) no audio file may appear.
# Usage: quit_from_title_test.sh <dovr-racing> <scratch folder> [sound|mute]
set -u
exe=$1
dir=$2
mode=${3:-mute}
rm -rf "$dir" && mkdir -p "$dir"
save=$dir/sub/save.txt
audio=$dir/audio.raw

# True once the file holds a sample that is not silence.
sounding() { [[ -s "$1" ]] && [[ -n "$(tr -d '\000' < "$1" | head -c 1)" ]]; }

if [[ $mode == sound ]]; then
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$audio SDL_VIDEODRIVER=x11 "$exe" --save "$save" &
else
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$audio SDL_VIDEODRIVER=x11 "$exe" --mute --save "$save" &
fi
pid=$!
wid=
for _ in $(seq 1 200); do
  wid=$(xdotool search --name "Dovr Dirova" 2>/dev/null | head -1)
  [[ -n "$wid" ]] && break
  kill -0 "$pid" 2>/dev/null || { echo "the game ended before its window opened"; exit 1; }
  sleep 0.1
done
if [[ -z "$wid" ]]; then
  echo "no window"
  kill "$pid"
  exit 1
fi
if [[ $mode == sound ]]; then
  for _ in $(seq 1 600); do
    sounding "$audio" && break
    sleep 0.1
  done
  sounding "$audio" || { echo "no music in $audio"; kill "$pid"; exit 1; }
fi
sleep 0.5  # past the focus guard
xdotool windowfocus --sync "$wid" 2>/dev/null || true
sleep 0.2
xdotool key --window "$wid" Up
sleep 0.1
xdotool key --window "$wid" Return
for _ in $(seq 1 1800); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "still running three minutes after Quit"
  kill "$pid"
  exit 1
fi
wait "$pid"
rc=$?
[[ $rc -eq 0 ]] || { echo "exit status $rc"; exit 1; }
[[ -f "$save" ]] || { echo "no save file at $save"; exit 1; }
if [[ $mode == mute && -e "$audio" ]]; then
  echo "an audio file appeared under --mute"
  exit 1
fi
echo "quit with status 0; save written ($mode)"
