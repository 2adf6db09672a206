#!/usr/bin/env bash
# Under a virtual X display: `--fullscreen` with a save that says "fullscreen false", then
# Quit from the title: the save is stored with its fullscreen line as it was, since the
# option lasts for the run only. (Without a window manager the window keeps its size, so
# the fullscreen state itself is left to the unit tests.)
# Usage: fullscreen_save_test.sh <dovr-racing>
set -u
exe=$1
dir=$(mktemp -d "${TMPDIR:-/tmp}/dovr-fullscreen-save-XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/data"
export XDG_DATA_HOME=$dir/data
. "$(dirname "$0")/checks.sh"
source "$(dirname "$0")/window_test_lib.sh"

save=$dir/save.txt
# "0.50" is stored as "0.5": the file after Quit is the game's own writing.
printf 'completed 1\nmaster 0.50\nfullscreen false\ninvert_camera_y true\ndone crash-site\n' >"$save"
after=$'completed 1\nmaster 0.5\nmusic 0.7\neffects 0.9\nfullscreen false\ninvert_camera_x false\ninvert_camera_y true\nrider reda\ndone crash-site'

SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=x11 "$exe" --fullscreen --mute --save "$save" >"$dir/stdout" 2>"$dir/stderr" &
pid=$!
focus_window
quit_from_title
expect_eq "status" 0 "$rc"
expect_eq "the fullscreen line" "fullscreen false" "$(grep '^fullscreen ' "$save")"
expect_eq "the stored save" "$after" "$(cat "$save")"

[[ $failures -eq 0 ]] || { cat "$dir/stderr"; exit 1; }
echo "ok: --fullscreen left the save as it was"
