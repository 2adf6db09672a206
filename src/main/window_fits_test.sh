#!/usr/bin/env bash
# Under a virtual X display smaller than the game's 1600x900 window: the window opens
# wholly on the screen, no larger than it, and the game's picture fills it (each corner
# of the window shows the title screen, not the screen's black).
# Usage: window_fits_test.sh <dovr-racing> <ffmpeg>
set -u
exe=$1
ffmpeg=$2
dir=$(mktemp -d "${TMPDIR:-/tmp}/dovr-window-fits-XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT
. "$(dirname "$0")/checks.sh"
source "$(dirname "$0")/window_test_lib.sh"

cd "$dir" || exit 1
XDG_DATA_HOME=$dir/data SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=x11 "$exe" --mute --save "$dir/save.txt" \
  >"$dir/stdout" 2>"$dir/stderr" &
pid=$!
find_window
read -r sw sh <<<"$(xdotool getdisplaygeometry)"
eval "$(xdotool getwindowgeometry --shell "$wid")"
x=$X y=$Y w=$WIDTH h=$HEIGHT
echo "screen ${sw}x${sh}, window ${w}x${h} at $x,$y"
((w <= sw && h <= sh)) || fail "the window is larger than the screen"
((x >= 0 && y >= 0 && x + w <= sw && y + h <= sh)) || fail "the window is not wholly on the screen"

# The pixel 2 in from each corner of the window, "r g b" each.
corners() {
  "$ffmpeg" -loglevel error -f x11grab -video_size "${sw}x${sh}" -i "$DISPLAY" -frames:v 1 \
    -f rawvideo -pix_fmt rgb24 -y "$dir/screen.rgb" || return 1
  for p in "$((x + 2)) $((y + 2))" "$((x + w - 3)) $((y + 2))" "$((x + 2)) $((y + h - 3))" \
           "$((x + w - 3)) $((y + h - 3))"; do
    read -r px py <<<"$p"
    od -An -tu1 -j $(((py * sw + px) * 3)) -N3 "$dir/screen.rgb"
  done
}
# Drawn: no corner is the screen's black. The first frame can take a while.
filled=
for _ in $(seq 1 120); do
  kill -0 "$pid" 2>/dev/null || break
  pixels=$(corners) || break
  if [[ -n "$pixels" ]] && ! awk '$1 + $2 + $3 == 0 { found = 1 } END { exit !found }' <<<"$pixels"; then
    filled=yes
    break
  fi
  sleep 1
done
[[ -n "$filled" ]] || fail "the picture does not fill the window; corners: $(tr -s ' \n' ' ' <<<"${pixels:-none}")"
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null

[[ $failures -eq 0 ]] || { cat "$dir/stderr"; exit 1; }
echo "ok: the window fits the screen and the picture fills it"
