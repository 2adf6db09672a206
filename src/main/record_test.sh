#!/usr/bin/env bash
# `--record` from the command line, checked with ffprobe and ffmpeg.
# Usage: record_test.sh <dovr-racing> <ffprobe> <ffmpeg> <case> [whole seconds of the counted clip]
# Cases: ride, counts, refusals, frames-png, failed-rerun, interrupted, scenario:<NAME>
set -u
exe=$1
ffprobe=$2
ffmpeg=$3
case_name=$4
counted_seconds=${5:-5}
dir=$(mktemp -d "${TMPDIR:-/tmp}/dovr-record-XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT
. "$(dirname "$0")/checks.sh"

# Runs the game; its standard output, error and status land in $out, $err and $status.
run() {
  out=$("$exe" "$@" 2>"$dir/stderr")
  status=$?
  err=$(cat "$dir/stderr")
}

stream_field() {  # <file> <v|a> <field>
  "$ffprobe" -v error -select_streams "$2:0" -show_entries "stream=$3" -of default=nw=1:nk=1 "$1"
}

counted_frames() {
  "$ffprobe" -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
    -of default=nw=1:nk=1 "$1"
}

# A clip every outside tool reads without complaint.
check_valid() {  # <file>
  [[ -s "$1" ]] || { fail "$1 missing"; return; }
  expect_eq "$1 video codec" h264 "$(stream_field "$1" v codec_name)"
  expect_eq "$1 audio codec" aac "$(stream_field "$1" a codec_name)"
  local decode
  decode=$("$ffmpeg" -nostdin -v error -i "$1" -f null - 2>&1)
  expect_eq "$1 decode messages" "" "$decode"
}

record() {  # <name> [options...]
  local name=$1
  shift
  run --record "$dir/clips" --scenario "$name" --size 320x180 "$@"
}

case "$case_name" in
  ride)
    record ride --seconds 2
    expect_eq "status" 0 "$status"
    expect_eq "printed path" "$dir/clips/ride.mp4" "$out"
    clip=$dir/clips/ride.mp4
    check_valid "$clip"
    expect_eq "size" "320x180" "$(stream_field "$clip" v width)x$(stream_field "$clip" v height)"
    expect_eq "frames" 60 "$(counted_frames "$clip")"
    expect_eq "frame rate" 30/1 "$(stream_field "$clip" v r_frame_rate)"
    expect_eq "range" tv "$(stream_field "$clip" v color_range)"
    expect_eq "matrix" smpte170m "$(stream_field "$clip" v color_space)"
    expect_eq "primaries" smpte170m "$(stream_field "$clip" v color_primaries)"
    expect_eq "transfer" smpte170m "$(stream_field "$clip" v color_transfer)"
    expect_eq "audio profile" LC "$(stream_field "$clip" a profile)"
    expect_eq "audio rate" 44100 "$(stream_field "$clip" a sample_rate)"
    expect_eq "audio channels" 2 "$(stream_field "$clip" a channels)"
    tags=$("$ffprobe" -v error -show_entries format_tags=major_brand,compatible_brands \
      -of default=nw=1 "$clip")
    expect_eq "brands" "$(printf 'TAG:major_brand=isom\nTAG:compatible_brands=isomiso2avc1mp41')" "$tags"
    duration=$("$ffprobe" -v error -show_entries format=duration -of default=nw=1:nk=1 "$clip")
    awk -v d="$duration" 'BEGIN { exit !(d >= 2.0) }' || fail "duration $duration under 2 s"
    "$ffmpeg" -nostdin -v error -i "$clip" -f framemd5 "$dir/first.md5"
    record ride --seconds 2
    expect_eq "second run status" 0 "$status"
    "$ffmpeg" -nostdin -v error -i "$clip" -f framemd5 "$dir/second.md5"
    cmp -s "$dir/first.md5" "$dir/second.md5" || fail "two runs differ"
    ;;
  counts)
    record ride --seconds "$counted_seconds"
    expect_eq "status" 0 "$status"
    expect_eq "frames of $counted_seconds s" $((counted_seconds * 30)) "$(counted_frames "$dir/clips/ride.mp4")"
    record ride --seconds 0.01
    expect_eq "status" 0 "$status"
    expect_eq "frames of 0.01 s" 1 "$(counted_frames "$dir/clips/ride.mp4")"
    check_valid "$dir/clips/ride.mp4"
    ;;
  refusals)
    record ride --fps 25
    expect_eq "fps status" 1 "$status"
    expect_eq "fps text" "Error: record ride: --fps must divide 60, not 25" "$err"
    record ride --from -1
    expect_eq "from text" "Error: record ride: --from needs zero or more seconds, not -1" "$err"
    run --record "$dir/clips" --scenario ride --size 0x180
    expect_eq "size text" "Error: record ride: --size needs a nonzero width and height" "$err"
    [[ -e "$dir/clips" ]] && fail "a refused request created $dir/clips"
    record 'ride-../x'
    expect_eq "path name status" 1 "$status"
    expect_eq "path name text" "Error: record ride-../x: unknown scenario ride-../x" "$err"
    record 'story/..' --seconds 1
    expect_eq "story path text" "Error: record story/..: unknown scenario story/.." "$err"
    [[ -e "$dir/clips" || -e "$dir/x.mp4" ]] && fail "a refused name created files"
    record roll-999999999999
    expect_eq "roll text" "Error: record roll-999999999999: roll count 999999999999 is above 36000" "$err"
    run --record "$dir/clips" --scenario ride --size 321x180 --seconds 0.1
    expect_eq "odd size status" 1 "$status"
    expect_eq "odd size text" "Error: record ride: --size 321x180: H.264 needs both sides even and from 16 to\
 3840, at most 3840x2160 or 2160x3840" "$err"
    [[ -e "$dir/clips/ride.mp4" ]] && fail "the odd size left a clip"
    ;;
  frames-png)
    run --record "$dir/clips" --scenario ride --size 321x180 --seconds 0.1 --frames-png
    expect_eq "status" 0 "$status"
    expect_eq "printed folder" "$dir/clips/ride" "$out"
    expect_eq "frame files" "frame-000000.png frame-000001.png frame-000002.png" \
      "$(cd "$dir/clips/ride" && echo *)"
    expect_eq "frame size" "321x180" \
      "$("$ffprobe" -v error -show_entries stream=width,height -of csv=s=x:p=0 \
        "$dir/clips/ride/frame-000000.png")"
    # A tmpfs mounted at DIR/NAME (in a mount namespace of this test's own, where it may
    # mount) gets the whole set in place of the earlier frames; a DIR holding an ESC byte is
    # printed without it.
    fm=$dir/$'fm\x1b[2J'
    mkdir -p "$fm/ride"
    mounted=("$exe")
    if unshare -m --propagation private mount -t tmpfs tmpfs "$fm/ride" 2>/dev/null; then
      mounted=(unshare -m --propagation private bash -c 'mount -t tmpfs tmpfs "$1/ride" &&
        echo stale > "$1/ride/frame-000007.png" && "$2" "${@:3}" && ls -A "$1/ride" >&2' bash "$fm" "$exe")
    else
      echo "no mount namespace to mount a tmpfs in: the frames go to a plain folder"
    fi
    out=$("${mounted[@]}" --record "$fm" --scenario ride --size 4x4 --seconds 0.05 --frames-png 2>"$dir/stderr")
    status=$?
    err=$(cat "$dir/stderr")
    expect_eq "status into DIR/NAME ($fm)" 0 "$status"
    expect_eq "printed folder without the ESC byte" "$dir/fm[2J/ride" "$out"
    [[ ${mounted[0]} == "$exe" ]] && err=$(ls -A "$fm/ride")
    expect_eq "the mounted folder's frames" $'frame-000000.png\nframe-000001.png' "$err"
    ;;
  failed-rerun)
    # A rerun that fails after its clip was begun leaves the earlier clip as it was.
    clip=$dir/clips/ride.mp4
    record ride --seconds 0.5
    expect_eq "first run status" 0 "$status"
    cp "$clip" "$dir/earlier.mp4"
    # A file-size limit: the write fails with its text instead of a SIGXFSZ kill.
    out=$(ulimit -f 40; "$exe" --record "$dir/clips" --scenario ride --size 320x180 --seconds 5 \
      2>"$dir/stderr")
    status=$?
    err=$(cat "$dir/stderr")
    expect_eq "limited status" 1 "$status"
    expect_eq "limited text" "Error: record ride: $dir/clips/ride.mp4: File too large" "$err"
    cmp -s "$dir/earlier.mp4" "$clip" || fail "the failed rerun changed the earlier clip"
    expect_eq "the folder after the failed rerun (no temporary)" ride.mp4 "$(ls -A "$dir/clips")"
    check_valid "$clip"
    ;;
  interrupted)
    # A signal half way through a 10 s clip: the run ends with its text and status, and the
    # path keeps what it had (nothing, or the earlier clip).
    clip=$dir/clips/ride.mp4
    for signal_case in INT:130:none TERM:143:earlier HUP:129:earlier; do
      IFS=: read -r signal code before <<<"$signal_case"
      rm -rf "$dir/clips"
      # What stood at the path before, byte for byte (the writer never looks inside it).
      if [[ $before == earlier ]]; then
        mkdir "$dir/clips"
        head -c 100000 /dev/urandom > "$clip"
        cp "$clip" "$dir/earlier.mp4"
      fi
      "$exe" --record "$dir/clips" --scenario ride --size 64x36 --fps 10 --seconds 10 \
        >"$dir/stdout" 2>"$dir/stderr" &
      pid=$!
      # The clip is begun once the run holds a file open in the folder (its temporary, which
      # may have no name).
      begun=
      for ((i = 0; i < 1200; i++)); do
        for fd in /proc/"$pid"/fd/*; do
          [[ $(readlink "$fd" 2>/dev/null) == "$dir/clips/"* ]] && begun=1
        done
        [[ -n $begun ]] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
      [[ -n $begun ]] || fail "SIG$signal: no temporary clip was opened"
      # Into the frames: the temporary is opened just before the first one.
      sleep 0.5
      kill -0 "$pid" 2>/dev/null || fail "SIG$signal: the clip was done before the signal"
      kill -s "$signal" "$pid"
      wait "$pid"
      status=$?
      err=$(cat "$dir/stderr")
      expect_eq "SIG$signal status" "$code" "$status"
      expect_eq "SIG$signal text" "Error: record ride: interrupted" "$err"
      expect_eq "SIG$signal output" "" "$(cat "$dir/stdout")"
      remains=$(ls -A "$dir/clips")
      [[ $remains == "" || $remains == ride.mp4 ]] || fail "SIG$signal left the temporary: $remains"
      if [[ $before == earlier ]]; then
        cmp -s "$dir/earlier.mp4" "$clip" || fail "SIG$signal changed the earlier clip"
      else
        [[ -e "$clip" ]] && fail "SIG$signal left a clip"
      fi
    done
    ;;
  scenario:*)
    name=${case_name#scenario:}
    record "$name" --seconds 1
    expect_eq "status" 0 "$status"
    expect_eq "printed path" "$dir/clips/$name.mp4" "$out"
    check_valid "$dir/clips/$name.mp4"
    expect_eq "frames" 30 "$(counted_frames "$dir/clips/$name.mp4")"
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac

[[ -n "${err:-}" && $failures -gt 0 ]] && echo "last standard error: $err"
exit $((failures > 0))
