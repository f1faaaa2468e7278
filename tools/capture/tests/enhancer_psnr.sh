#!/usr/bin/env bash
# usage: enhancer_psnr.sh KVCAPTURE CLIP_PSNR PHOTO WORKDIR
# A 60 fps pan across PHOTO made with ffmpeg; the camera filming all of it at 30 fps gives the
# reference pictures (the camera's own rendering of every frame); the camera filming only its even
# frames, captured at 60 fps, gives the driver's pictures in between, which CLIP_PSNR judges.
set -euo pipefail
kvcapture=$1 checker=$2 photo=$3 work=$4
# Skipped without ffmpeg, failed under CI (scripts/deps.sh installs it).
command -v ffmpeg >/dev/null 2>&1 || { echo "ffmpeg not on PATH"; [ -n "${CI:-}" ] && exit 1; exit 77; }
mkdir -p "$work"
ffmpeg -nostdin -loglevel error -y -loop 1 -framerate 60 -i "$photo" \
  -vf "crop=320:240:'40+3*n':'30+1.5*n',format=yuv420p" -frames:v 48 -f yuv4mpegpipe "$work/full60.y4m"
ffmpeg -nostdin -loglevel error -y -i "$work/full60.y4m" -vf "select='not(mod(n\,2))',setpts=N/30/TB" -r 30 \
  -f yuv4mpegpipe "$work/camera30.y4m"
# With the picture enhancement on (the zoom sharpens before the enhancer) and off (nothing runs before it).
for enhancement in 1 0; do
  "$kvcapture" --source "$work/full60.y4m" --size 320x240 --fps 30 --frames 44 --set enhancement=$enhancement \
    --output "$work/reference$enhancement.y4m"
  "$kvcapture" --source "$work/camera30.y4m" --size 320x240 --fps 60 --frames 36 --set enhancement=$enhancement \
    --output "$work/capture60_$enhancement.y4m"
  "$checker" "$work/reference$enhancement.y4m" "$work/capture60_$enhancement.y4m"
done
