# Shared by the window tests: sourced, with $pid the game's process.

# Sets $wid to the game's window once it is open; fails when the game ends first or no
# window appears within 20 s.
find_window() {
  wid=
  for _ in $(seq 1 200); do
    wid=$(xdotool search --name "Dovr Dirova" 2>/dev/null | head -1)
    [[ -n "$wid" ]] && return 0
    kill -0 "$pid" 2>/dev/null || { echo "the game ended before its window opened"; exit 1; }
    sleep 0.1
  done
  echo "no window"
  kill "$pid"
  exit 1
}

# find_window, then the window focused once the focus guard has passed.
focus_window() {
  find_window
  sleep 0.5  # past the focus guard
  xdotool windowfocus --sync "$wid" 2>/dev/null || true
  sleep 0.2
}

# Up and Return on the title choose Quit; waits up to three minutes for the game to end and
# sets $rc to its exit status. Keys that arrive with the focus are dropped, so on a slow
# machine a first frame that is still being drawn can swallow them: they are sent again
# every 20 s while the game runs.
quit_from_title() {
  for i in $(seq 1 1800); do
    if ((i % 200 == 1)); then
      xdotool key --window "$wid" Up 2>/dev/null
      sleep 0.1
      xdotool key --window "$wid" Return 2>/dev/null
    fi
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
}
