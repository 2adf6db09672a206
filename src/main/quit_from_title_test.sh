#!/usr/bin/env bash
# Under a virtual X display: the game opens its window, Up and Return on the title choose
# Quit (the menu wraps), and the process exits 0 with the save written. The loop ends
# after the next presented frame; a world frame on a software rasteriser in a sanitizer
# build takes seconds, so the wait is generous: this checks behaviour, not speed.
# With "sound" the game plays on SDL's disk audio driver and the title music must reach
# its file; muted (the default) no audio file may appear.
# Usage: quit_from_title_test.sh <dovr-racing> [sound|mute]
set -u
source "$(dirname "$0")/window_test_lib.sh"
exe=$1
mode=${2:-mute}
dir=$(mktemp -d "${TMPDIR:-/tmp}/dovr-quit-from-title-XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT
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
find_window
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
quit_from_title
[[ $rc -eq 0 ]] || { echo "exit status $rc"; exit 1; }
[[ -f "$save" ]] || { echo "no save file at $save"; exit 1; }
if [[ $mode == mute && -e "$audio" ]]; then
  echo "an audio file appeared under --mute"
  exit 1
fi
echo "quit with status 0; save written ($mode)"
