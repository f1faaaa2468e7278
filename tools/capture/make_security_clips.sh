#!/usr/bin/env bash
# Makes the room-security test clips from the test photographs, deterministically:
#   walk.y4m        a second of a still room, two people walking through it for two seconds, two quiet
#   brightness.y4m  the same room while the light slowly rises, nothing moving
# usage: make_security_clips.sh OUTDIR PHOTO_DIR
set -euo pipefail
out=$1
photos=$2
room=$photos/band_coffee_640x480.jpg
person=$photos/band_astronaut_320x240.jpg
mkdir -p "$out"
common=(-v error -nostdin -y -threads 1 -loop 1 -framerate 30 -i "$room")
# The person is cut out of a portrait and pasted twice, walking in opposite directions with a small
# bob of the step.
ffmpeg "${common[@]}" -loop 1 -framerate 30 -i "$person" -filter_complex \
  "[0]scale=320:240:flags=bilinear,format=yuv420p[room];
   [1]crop=200:240:20:0,scale=60:72:flags=bilinear,format=yuv420p,split[a][b];
   [b]hflip[c];
   [room][a]overlay=x='-60+(n-30)*4':y='150-4*abs(sin(n*0.5))':enable='between(n,30,89)'[r1];
   [r1][c]overlay=x='320-(n-30)*4':y='110-4*abs(sin(n*0.5+1))':enable='between(n,30,89)',format=yuv420p" \
  -frames:v 150 -f yuv4mpegpipe "$out/walk.y4m.part"
mv "$out/walk.y4m.part" "$out/walk.y4m"
ffmpeg "${common[@]}" -vf "scale=320:240:flags=bilinear,eq=brightness='0.0015*n':eval=frame,format=yuv420p" \
  -frames:v 150 -f yuv4mpegpipe "$out/brightness.y4m.part"
mv "$out/brightness.y4m.part" "$out/brightness.y4m"
