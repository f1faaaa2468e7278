#!/usr/bin/env bash
# Makes the face-following clips, deterministically: the astronaut portrait (python3-skimage) pasted on a
# wide scene of the coffee picture, its face about 110 pixels high, filmed by a 640x480 view at 15
# frames per second that pans so the face moves across the picture:
#   pan25.y4m pan50.y4m pan100.y4m  back and forth 200 px either side of the middle at 25, 50, 100 px/s
#   pause.y4m    1 s still, 4 s right at 50 px/s, 2 s stopped, 4 s back, 2 s still
#   walkout.y4m  1 s still, right at 100 px/s until the face is out, 4 s away, back in, 3 s still
#   still.y4m    the face still in the middle
# Face centre in the view: x = 320 + f(t) with f as above, y = 240.
# usage: face_clips.sh OUTDIR [PHOTO_DIR]
set -euo pipefail
out=$1
photos=${2:-/usr/lib/python3/dist-packages/skimage/data}
mkdir -p "$out"
# Scene 1440x480; the portrait scaled to 593 px (face 110 px, its centre at 260,131 of the scaled
# portrait) with the face centre at scene (760, 240).
scene="[0]scale=720:480:flags=bicubic,split[a][b];[b]hflip[c];[a][c]hstack[bg];
       [1]scale=593:593:flags=bicubic[p];[bg][p]overlay=x=500:y=109,format=yuv420p"
clip() {  # name seconds face-offset-expression
  local name=$1 seconds=$2 f=$3
  ffmpeg -v error -nostdin -y -threads 1 -loop 1 -framerate 15 -i "$photos/coffee.png" \
    -loop 1 -framerate 15 -i "$photos/astronaut.png" -filter_complex \
    "$scene,crop=640:480:x='440-($f)':y=0,format=yuv420p" \
    -frames:v $((seconds * 15)) -f yuv4mpegpipe "$out/$name.y4m.part"
  mv "$out/$name.y4m.part" "$out/$name.y4m"
}
# Triangle wave: 0 at t = 0, then up to +200, down to -200 and back, at v px/s.
tri() { echo "200-abs(mod($1*t+200\,800)-400)"; }
clip pan25 16 "$(tri 25)"
clip pan50 16 "$(tri 50)"
clip pan100 16 "$(tri 100)"
clip pause 13 "50*(clip(t-1\,0\,4)-clip(t-7\,0\,4))"
clip walkout 16 "100*(clip(t-1\,0\,4.2)-clip(t-9.2\,0\,4.2))"
clip still 8 "0"
