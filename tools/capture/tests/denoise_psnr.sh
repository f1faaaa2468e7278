#!/usr/bin/env bash
# usage: denoise_psnr.sh KVCAPTURE DENOISE_PSNR PHOTO WORKDIR
# A still scene and a slow pan cut from PHOTO with ffmpeg, each also with temporal Gaussian noise added by
# ffmpeg's noise filter; all streamed through the simulated camera. The noisy clips captured with the
# plane filter on (the picture enhancement, strength automatic or fixed) must come closer to the camera's
# rendering of the clean clip than the same noisy clips captured with it off.
set -euo pipefail
kvcapture=$1 checker=$2 photo=$3 work=$4
# Skipped without ffmpeg, failed under CI (scripts/deps.sh installs it).
command -v ffmpeg >/dev/null 2>&1 || { echo "ffmpeg not on PATH"; [ -n "${CI:-}" ] && exit 1; exit 77; }
mkdir -p "$work"
frames=48 warmup=16
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
ff -loop 1 -framerate 30 -i "$photo" -vf "crop=320:240:120:90,format=yuv420p" -frames:v $frames \
  -f yuv4mpegpipe "$work/still.y4m"
ff -loop 1 -framerate 30 -i "$photo" -vf "crop=320:240:'40+n':'60+n/2',format=yuv420p" -frames:v $frames \
  -f yuv4mpegpipe "$work/pan.y4m"
for clip in still pan; do
  ff -i "$work/$clip.y4m" -vf "noise=alls=10:allf=t" -f yuv4mpegpipe "$work/${clip}_noisy.y4m"
done
capture() {  # source output settings...
  local source=$1 output=$2
  shift 2
  "$kvcapture" --source "$source" --size 320x240 --fps 30 --frames $frames "$@" --output "$output" >/dev/null
}
# The enhancement's sharpening (its level) stays off, so the filter is the only thing that differs.
off=(--set enhancement=0)
on=(--set enhancement=1 --set enhancement-level=0)
status=0
for clip in still pan; do
  capture "$work/$clip.y4m" "$work/${clip}_clean_out.y4m" "${off[@]}"
  capture "$work/${clip}_noisy.y4m" "$work/${clip}_noisy_off.y4m" "${off[@]}"
  capture "$work/${clip}_noisy.y4m" "$work/${clip}_auto.y4m" "${on[@]}"
  capture "$work/${clip}_noisy.y4m" "$work/${clip}_fixed.y4m" "${on[@]}" --set filter-strength=60
  # The still scene gains; the pan must not be smeared below the unfiltered noisy clip.
  gain=1.0
  [ "$clip" = pan ] && gain=0.0
  for mode in auto fixed; do
    echo -n "$clip, strength $mode: "
    "$checker" "$work/${clip}_clean_out.y4m" "$work/${clip}_$mode.y4m" "$work/${clip}_noisy_off.y4m" $warmup $gain ||
      status=1
  done
done
exit $status
