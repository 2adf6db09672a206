#!/usr/bin/env bash
# Under a virtual X display: Ctrl+R records the title screen for a few seconds, Quit ends
# the game, and the clip it reports is an H.264 1600x900 MP4 with 48000 Hz AAC sound that
# ffmpeg decodes without a word.
# Usage: video_test.sh <dovr-racing> <ffprobe> <ffmpeg>
set -u
source "$(dirname "$0")/window_test_lib.sh"
exe=$1
ffprobe=$2
ffmpeg=$3
dir=$(mktemp -d "${TMPDIR:-/tmp}/dovr-video-XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1

SDL_VIDEODRIVER=x11 "$exe" --mute --save "$dir/save.txt" 2> stderr.txt &
pid=$!
focus_window
xdotool key --window "$wid" ctrl+r
for _ in $(seq 1 300); do
  ls videos/*.mp4 > /dev/null 2>&1 && break
  sleep 0.1
done
sleep 4
quit_from_title
[[ $rc -eq 0 ]] || { echo "exit status $rc"; cat stderr.txt; exit 1; }

line=$(grep -E '^Recording saved to videos/dovr-racing-[0-9]+\.mp4$' stderr.txt)
[[ -n "$line" ]] || { echo "no saved line"; cat stderr.txt; exit 1; }
clip=${line#Recording saved to }
[[ -s "$clip" ]] || { echo "no clip at $clip"; exit 1; }

video=$("$ffprobe" -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 "$clip")
[[ "$video" == "h264,1600,900" ]] || { echo "video stream: $video"; exit 1; }
audio=$("$ffprobe" -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate -of csv=p=0 "$clip")
[[ "$audio" == "aac,48000" ]] || { echo "audio stream: $audio"; exit 1; }
decoded=$("$ffmpeg" -v error -i "$clip" -f null - 2>&1)
[[ -z "$decoded" ]] || { echo "ffmpeg: $decoded"; exit 1; }
echo "recorded $clip"
