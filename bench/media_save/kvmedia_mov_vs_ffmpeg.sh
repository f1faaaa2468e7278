#!/usr/bin/env bash
# Speed of the movie save road: `kvmedia save` of a 640x480 30 s clip (MPEG-4 AVI with CD sound) to
# QuickTime movies with 'jpeg' (high quality, quantiser 3), 'png ' and 'rle ' pictures and 'twos' sound,
# against `ffmpeg -threads 1 -f mov` with the same codecs and quality (every picture a key frame, as
# ours), each on one core (taskset), one run, in the same run. Passes when each takes at most 1.2 times
# ffmpeg's time; the two-phase movie (JPEG, then exported to 'rle ' by the shipped settings) is reported
# only: it writes the movie twice by design.
# Usage: bench/media_save/kvmedia_mov_vs_ffmpeg.sh [KVMEDIA] [CORE]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
kvmedia=${1:-$here/build/release/bin/kvmedia}
core=${2:-0}
limit=1.2
# shellcheck source=bench_common.sh
. "$here/bench/media_save/bench_common.sh"
ff=(ffmpeg -nostdin -loglevel error -y -threads 1 -i "$clip")
ours=(save "$clip" --width 640 --height 480 --rate 25 --audio-compressor "16-bit big endian")

pass=1
# name, our ms, their ms, our file, their file, 1 when the limit applies
report() {
    local r
    r=$(ratio "$2" "$3")
    echo "$1: kvmedia $2 ms ($(size "$4") bytes), ffmpeg $3 ms ($(size "$5") bytes), ratio $r" \
        "$([ "$6" = 1 ] && echo "(limit $limit)" || echo "(reported only)")"
    if [ "$6" = 1 ] && ! awk -v r="$r" -v l="$limit" 'BEGIN {exit !(r <= l)}'; then pass=0; fi
}

t=$(time_ms "$kvmedia" "${ours[@]}" "$work/jpeg.mov" --video-compressor "JPEG Codec" --quality 3)
f=$(time_ms "${ff[@]}" -c:v mjpeg -pix_fmt yuvj420p -q:v 3 -c:a pcm_s16be -f mov "$work/ff-jpeg.mov")
report "MOV jpeg     " "$t" "$f" "$work/jpeg.mov" "$work/ff-jpeg.mov" 1
t=$(time_ms "$kvmedia" "${ours[@]}" "$work/png.mov" --video-compressor "PNG Codec")
f=$(time_ms "${ff[@]}" -c:v png -pix_fmt rgb24 -c:a pcm_s16be -f mov "$work/ff-png.mov")
report "MOV png      " "$t" "$f" "$work/png.mov" "$work/ff-png.mov" 1
t=$(time_ms "$kvmedia" "${ours[@]}" "$work/rle.mov" --video-compressor "Animation Codec")
f=$(time_ms "${ff[@]}" -c:v qtrle -g 1 -pix_fmt rgb24 -c:a pcm_s16be -f mov "$work/ff-rle.mov")
report "MOV rle      " "$t" "$f" "$work/rle.mov" "$work/ff-rle.mov" 1
t=$(time_ms "$kvmedia" "${ours[@]}" "$work/two.mov" --subtype 1 --quality 3)
report "MOV 2-phase  " "$t" "$f" "$work/two.mov" "$work/ff-rle.mov" 0
[ "$pass" = 1 ]
