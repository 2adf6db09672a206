#!/usr/bin/env bash
# A save that is a FIFO or a link to /dev/zero: the game starts from the defaults with one
# warning and never blocks. Without a display the game ends once the window cannot open;
# under a virtual X display (mode "window") it plays, Quit stores the defaults, a link is
# moved aside and replaced, and a FIFO is left as it is.
# Usage: save_test.sh <dovr-racing> <fifo|dev-zero> [headless|window]
set -u
exe=$1
case_name=$2
mode=${3:-headless}
dir=$(mktemp -d "${TMPDIR:-/tmp}/dovr-save-XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/data"
export XDG_DATA_HOME=$dir/data
. "$(dirname "$0")/checks.sh"

save=$dir/save.txt
case $case_name in
  fifo) mkfifo "$save" ;;
  dev-zero) ln -s /dev/zero "$save" ;;
  *) fail "unknown case $case_name"; exit 1 ;;
esac
warning="Warning: save not read, starting from the defaults: $save is not a regular file"

if [[ $mode == headless ]]; then
  # A read that blocks or fills memory ends in the timeout or an abort; a few seconds are plenty.
  start=$(date +%s)
  env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen timeout 60 "$exe" --mute --save "$save" \
    >"$dir/stdout" 2>"$dir/stderr"
  status=$?
  took=$(($(date +%s) - start))
  expect_eq "status (1: no window)" 1 "$status"
  [[ $took -le 30 ]] || fail "took $took s"
  expect_eq "first line" "$warning" "$(head -n 1 "$dir/stderr")"
  expect_eq "warnings" 1 "$(grep -c '^Warning: save' "$dir/stderr")"
  grep -q "bad_alloc" "$dir/stderr" && fail "bad_alloc: $(cat "$dir/stderr")"
elif [[ $mode == window ]]; then
  source "$(dirname "$0")/window_test_lib.sh"
  SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=x11 "$exe" --mute --save "$save" >"$dir/stdout" 2>"$dir/stderr" &
  pid=$!
  focus_window
  quit_from_title
  expect_eq "status" 0 "$rc"
  expect_eq "first line" "$warning" "$(head -n 1 "$dir/stderr")"
  defaults=$'completed 0\nmaster 0.8\nmusic 0.7\neffects 0.9\nfullscreen false\ninvert_camera_x false\ninvert_camera_y false\nrider reda'
  if [[ $case_name == fifo ]]; then
    # Never written into: the store on Quit fails and says why.
    [[ -p "$save" ]] || fail "the FIFO was replaced"
    grep -qxF "Error: saving $save: not a regular file" "$dir/stderr" || fail "no saving error: $(cat "$dir/stderr")"
  else
    [[ -L "$save.bak" && $(readlink "$save.bak") == /dev/zero ]] || fail "the link was not kept as $save.bak"
    [[ -f "$save" && ! -L "$save" ]] || fail "no save file at $save"
    expect_eq "the stored save" "$defaults" "$(cat "$save")"
    grep -qxF "Warning: $save could not be read; kept it as $save.bak" "$dir/stderr" ||
      fail "no backup warning: $(cat "$dir/stderr")"
  fi
else
  fail "unknown mode $mode"
fi

[[ $failures -eq 0 ]] || { cat "$dir/stderr"; exit 1; }
echo "ok: $case_name ($mode)"
