#!/usr/bin/env bash
# Background replacement end to end (test build only): a person walks into a still room; the capture
# host switches the feature on, uploads a flat picture and learns the empty room at frame 10.
# usage: background_clip.sh KVCAPTURE CHECKER PHOTO_DIR OUTDIR
set -euo pipefail
kvcapture=$1
checker=$2
photos=$3
out=$4
mkdir -p "$out"
ffmpeg -v error -nostdin -y -threads 1 -loop 1 -framerate 30 -i "$photos/band_coffee_640x480.jpg" \
  -loop 1 -framerate 30 -i "$photos/band_astronaut_320x240.jpg" -filter_complex \
  "[0]scale=320:240:flags=bilinear,format=yuv420p[room];
   [1]crop=200:240:60:0,scale=100:120:flags=bilinear,format=yuv420p[p];
   [room][p]overlay=x='20+2*(n-30)':y=100:enable='gte(n,30)',format=yuv420p" \
  -frames:v 90 -f yuv4mpegpipe "$out/walk_in.y4m"
ffmpeg -v error -nostdin -y -f lavfi -i color=c=0x14A0C8:s=320x240 -frames:v 1 "$out/picture.png"
# Enhancement off: without the plane filter in this build the zoom stage has no picture list of its own
# to take the learner's output.
"$kvcapture" --frames 90 --size 320x240 --fps 30 --set enhancement=0 --source "$out/walk_in.y4m" \
  --test-background-replacement "$out/picture.png" --output "$out/replaced.y4m"
"$checker" background "$out/walk_in.y4m" "$out/replaced.y4m" "$out/picture.png"
