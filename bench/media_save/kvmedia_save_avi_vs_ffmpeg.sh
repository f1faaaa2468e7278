#!/usr/bin/env bash
# Speed of the AVI save road: `kvmedia save` of a 640x480 30 s clip (MPEG-4 AVI with CD sound) to MJPEG
# AVI, MPEG-4 AVI through the maker's codec (1,000 kbit/s) and DV AVI (PAL), against ffmpeg with the same
# codec, size, rate and bit rate, each on one core (taskset), one run, in the same run. Passes when each
# takes at most 1.2 times ffmpeg's time; the uncompressed AVI is reported only (copies dominate it).
# Usage: bench/media_save/kvmedia_save_avi_vs_ffmpeg.sh [KVMEDIA] [CORE]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
kvmedia=${1:-$here/build/release/bin/kvmedia}
core=${2:-0}
limit=1.2
# shellcheck source=bench_common.sh
. "$here/bench/media_save/bench_common.sh"
ff=(ffmpeg -nostdin -loglevel error -y -threads 1 -i "$clip")

pass=1
# name, our ms, their ms, our file, their file, 1 when the limit applies
report() {
    local r
    r=$(ratio "$2" "$3")
    echo "$1: kvmedia $2 ms ($(size "$4") bytes), ffmpeg $3 ms ($(size "$5") bytes), ratio $r" \
        "$([ "$6" = 1 ] && echo "(limit $limit)" || echo "(reported only)")"
    if [ "$6" = 1 ] && ! awk -v r="$r" -v l="$limit" 'BEGIN {exit !(r <= l)}'; then pass=0; fi
}

ours=$(time_ms "$kvmedia" save "$clip" "$work/raw.avi" --audio-compressor PCM)
theirs=$(time_ms "${ff[@]}" -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le "$work/ff-raw.avi")
report "raw AVI   " "$ours" "$theirs" "$work/raw.avi" "$work/ff-raw.avi" 0
ours=$(time_ms "$kvmedia" save "$clip" "$work/mjpeg.avi" --video-compressor "MJPEG Compressor" \
    --audio-compressor PCM)
theirs=$(time_ms "${ff[@]}" -c:v mjpeg -q:v 3 -c:a pcm_s16le "$work/ff-mjpeg.avi")
report "MJPEG AVI " "$ours" "$theirs" "$work/mjpeg.avi" "$work/ff-mjpeg.avi" 1
ours=$(time_ms "$kvmedia" save "$clip" "$work/mpeg4.avi" --video-compressor "Lumora MPEG-4 Codec" \
    --quality 1000 --audio-compressor PCM)
theirs=$(time_ms "${ff[@]}" -c:v mpeg4 -b:v 1000k -bf 0 -c:a pcm_s16le "$work/ff-mpeg4.avi")
report "MPEG-4 AVI" "$ours" "$theirs" "$work/mpeg4.avi" "$work/ff-mpeg4.avi" 1
ours=$(time_ms "$kvmedia" save "$clip" "$work/dv.avi" --subtype 1 --audio-compressor PCM)
theirs=$(time_ms "${ff[@]}" -s 720x576 -pix_fmt yuv420p -c:v dvvideo -c:a pcm_s16le -ar 48000 "$work/ff-dv.avi")
report "DV AVI    " "$ours" "$theirs" "$work/dv.avi" "$work/ff-dv.avi" 1
[ "$pass" = 1 ]
