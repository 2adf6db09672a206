# Sourced by the window tests: waiting for the game's window and for the game to end.

# Sets wid to the game's window once it shows; exits 1 when the game $pid ends first or
# no window shows within the given tenths of a second.
await_window() {  # <tenths>
  wid=
  for _ in $(seq 1 "$1"); do
    wid=$(xdotool search --name "Dovr Dirova" 2>/dev/null | head -1)
    [[ -n "$wid" ]] && return 0
    kill -0 "$pid" 2>/dev/null || { echo "the game ended before its window opened"; exit 1; }
    sleep 0.1
  done
  echo "no window"
  kill "$pid"
  exit 1
}

# Waits three minutes at most for the game $pid to end after <what>, then checks its
# status is 0.
await_exit() {  # <what>
  for _ in $(seq 1 1800); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "still running three minutes after $1"
    kill -KILL "$pid"
    exit 1
  fi
  wait "$pid"
  local rc=$?
  [[ $rc -eq 0 ]] || { echo "exit status $rc"; exit 1; }
}
